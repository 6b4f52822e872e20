/*
 * Finds the AppImage inside a gzip tar package and streams it into the incoming file in 64 KiB
 * pieces. kMaxUnpackedBytes is enforced against both the declared size and the bytes actually
 * read.
 */
#include "updater/install/tar_appimage.h"

#include "updater/error.h"
#include "updater/install/archive_entries.h"

#include <array>
#include <string>

namespace korvel::updater::install {
namespace {

UpdaterError unpack_error(ArchiveEntries& entries) {
    // Uses the archive library's message when it has one, and a fixed fallback otherwise.
    const char* text = entries.error_text();
    return UpdaterError(FailureClass::Other,
                        std::string("failed to unpack the update archive: ") + (text ? text : "unreadable entry"));
}

}  // namespace

bool has_appimage_extension(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    // "dir/app.AppImage/" is checked as "app.AppImage" and matches, while ".AppImage" has its only
    // dot first and fails. ".." is excluded by name because its last dot is not at 0.
    if (dot == std::string_view::npos || dot == 0 || name == "..") return false;
    return name.substr(dot + 1) == "AppImage";
}

std::optional<mode_t> unpack_appimage_entry(std::span<const std::uint8_t> gzip_tar, IncomingFile& out) {
    ArchiveEntries entries(gzip_tar, ArchiveEntries::Format::GzipTar);
    while (archive_entry* entry = entries.next()) {
        const char* path = archive_entry_pathname(entry);
        if (path == nullptr || archive_entry_filetype(entry) != AE_IFREG || !has_appimage_extension(path)) continue;
        // The declared size rejects an oversized entry before any byte is written. The running
        // total below covers entries with no size or with more data than declared.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > static_cast<la_int64_t>(kMaxUnpackedBytes)) {
            throw UpdaterError(FailureClass::Other, "the AppImage in the update archive is larger than 512 MiB");
        }

        std::array<std::uint8_t, 1 << 16> buffer{};
        std::uint64_t total = 0;
        for (;;) {
            la_ssize_t got = entries.read(buffer.data(), buffer.size());
            if (got == 0) break;
            if (got < 0) throw unpack_error(entries);
            total += static_cast<std::uint64_t>(got);
            if (total > kMaxUnpackedBytes) {
                throw UpdaterError(FailureClass::Other, "the AppImage in the update archive is larger than 512 MiB");
            }
            out.write(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
        }
        // Only the first qualifying entry is used; & 0777 drops the setuid, setgid and sticky bits
        // from its mode.
        return static_cast<mode_t>(archive_entry_perm(entry) & 0777);
    }
    return std::nullopt;
}

}  // namespace korvel::updater::install
