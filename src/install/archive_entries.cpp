#include "install/archive_entries.h"

namespace korvel::install {
namespace {

// Bounds the header reads of a damaged archive that keeps asking for a retry.
constexpr int kMaxHeaderRetries = 64;

}  // namespace

ArchiveEntries::ArchiveEntries(std::span<const std::uint8_t> bytes, Format format) : reader_(archive_read_new()) {
    if (format == Format::GzipTar) {
        archive_read_support_filter_gzip(reader_.get());
        archive_read_support_format_tar(reader_.get());
        archive_read_support_format_gnutar(reader_.get());
    } else {
        archive_read_support_format_zip_seekable(reader_.get());
    }
    open_ = archive_read_open_memory(reader_.get(), bytes.data(), bytes.size()) == ARCHIVE_OK;
}

archive_entry* ArchiveEntries::next() {
    if (!open_) return nullptr;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader_.get(), &entry);
        if (status == ARCHIVE_OK || status == ARCHIVE_WARN) return entry;
        if (status == ARCHIVE_RETRY || status == ARCHIVE_FAILED) {
            if (++retries_ > kMaxHeaderRetries) return nullptr;
            continue;
        }
        return nullptr;  // end of archive or fatal
    }
}

}  // namespace korvel::install
