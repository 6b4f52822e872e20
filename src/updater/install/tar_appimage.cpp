#include "updater/install/tar_appimage.h"

#include "updater/error.h"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <memory>
#include <string>

namespace korvel::updater::install {
namespace {

// Bounds the header reads of a damaged archive that keeps asking for a retry.
constexpr int kMaxHeaderRetries = 64;

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

UpdaterError unpack_error(archive* a) {
    const char* text = archive_error_string(a);
    return UpdaterError(FailureClass::Other,
                        std::string("failed to unpack the update archive: ") + (text ? text : "unreadable entry"));
}

}  // namespace

bool has_appimage_extension(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return false;
    return name.substr(dot + 1) == "AppImage";
}

std::optional<mode_t> unpack_appimage_entry(std::span<const std::uint8_t> gzip_tar, IncomingFile& out) {
    ArchivePtr reader(archive_read_new());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    if (archive_read_open_memory(reader.get(), gzip_tar.data(), gzip_tar.size()) != ARCHIVE_OK) return std::nullopt;

    int retries = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF || status == ARCHIVE_FATAL) return std::nullopt;
        if (status == ARCHIVE_RETRY || status == ARCHIVE_FAILED) {
            if (++retries > kMaxHeaderRetries) return std::nullopt;
            continue;
        }
        const char* path = archive_entry_pathname(entry);
        if (path == nullptr || archive_entry_filetype(entry) != AE_IFREG || !has_appimage_extension(path)) continue;
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > static_cast<la_int64_t>(kMaxUnpackedBytes)) {
            throw UpdaterError(FailureClass::Other, "the AppImage in the update archive is larger than 512 MiB");
        }

        std::array<std::uint8_t, 1 << 16> buffer{};
        std::uint64_t total = 0;
        for (;;) {
            la_ssize_t got = archive_read_data(reader.get(), buffer.data(), buffer.size());
            if (got == 0) break;
            if (got < 0) throw unpack_error(reader.get());
            total += static_cast<std::uint64_t>(got);
            if (total > kMaxUnpackedBytes) {
                throw UpdaterError(FailureClass::Other, "the AppImage in the update archive is larger than 512 MiB");
            }
            out.write(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
        }
        return static_cast<mode_t>(archive_entry_perm(entry) & 0777);
    }
}

}  // namespace korvel::updater::install
