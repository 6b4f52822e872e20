// Walks the entries of an archive held in memory with libarchive.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <memory>
#include <span>

namespace korvel::install {

class ArchiveEntries {
public:
    enum class Format { GzipTar, Zip };

    // Opens `bytes` (which must outlive this object) as the given format.
    ArchiveEntries(std::span<const std::uint8_t> bytes, Format format);

    // The next entry whose header can be read, skipping damaged ones; nothing
    // at the end, on a fatal error, or when the file has not opened.
    archive_entry* next();

    // Reads the data of the current entry.
    la_ssize_t read(void* buffer, std::size_t size) { return archive_read_data(reader_.get(), buffer, size); }

    const char* error_text() { return archive_error_string(reader_.get()); }

private:
    struct Closer {
        void operator()(archive* a) const { archive_read_free(a); }
    };
    std::unique_ptr<archive, Closer> reader_;
    bool open_ = false;
    int retries_ = 0;
};

}  // namespace korvel::install
