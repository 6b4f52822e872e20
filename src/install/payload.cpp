/*
 * Finds the executable inside an archive package and streams it out. stream_payload walks
 * ArchiveEntries, stops at the first entry that qualifies(), and enforces kMaxPackageBytes both
 * from the header size and from the bytes actually read, forwarding pieces of up to 64 KiB to a
 * sink. extract_payload picks the archive format from the leading bytes and collects the pieces
 * into one vector.
 */
#include "install/payload.h"

#include "install/package_format.h"

#include <array>

namespace korvel::install {
namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A name ending in a slash or backslash is a directory entry and never qualifies; the suffix match
// is case-sensitive, so "app.appimage" fails.
bool zip_payload_name(std::string_view name) {
    if (ends_with(name, "/") || ends_with(name, "\\")) return false;
    return ends_with(name, ".msi") || ends_with(name, ".exe") || ends_with(name, ".AppImage");
}

bool qualifies(archive_entry* entry, ArchiveEntries::Format format) {
    const char* path = archive_entry_pathname(entry);
    if (path == nullptr) return false;
    if (format == ArchiveEntries::Format::Zip) return zip_payload_name(path);
    // A tar entry must be a regular file, so links and directories are skipped; a zip entry is
    // judged by its name only.
    return archive_entry_filetype(entry) == AE_IFREG && has_appimage_extension(path);
}

}  // namespace

bool has_appimage_extension(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    // For example, "a/b.tar.AppImage/" loses its slash and gives the name "b.tar.AppImage", whose
    // last dot precedes "AppImage": true. A name like ".AppImage" has its dot at 0 and so has no
    // extension.
    if (dot == std::string_view::npos || dot == 0 || name == "..") return false;
    return name.substr(dot + 1) == "AppImage";
}

PayloadSearch stream_payload(std::span<const std::uint8_t> archive, ArchiveEntries::Format format,
                             const PayloadSink& sink) {
    using Outcome = PayloadSearch::Outcome;
    ArchiveEntries entries(archive, format);
    while (archive_entry* entry = entries.next()) {
        if (!qualifies(entry, format)) continue;
        // A declared oversize entry is refused before any data reaches the sink; entries without a
        // declared size rely on the running total below.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > static_cast<la_int64_t>(kMaxPackageBytes)) {
            return {Outcome::TooLarge, 0, std::nullopt};
        }
        std::array<std::uint8_t, 1 << 16> buffer{};
        std::uint64_t total = 0;
        for (;;) {
            const la_ssize_t got = entries.read(buffer.data(), buffer.size());
            if (got == 0) break;
            if (got < 0) {
                const char* text = entries.error_text();
                return {Outcome::Unreadable, 0, text ? std::optional<std::string>(text) : std::nullopt};
            }
            total += static_cast<std::uint64_t>(got);
            // The limit is checked before the sink is called, so the sink never receives the piece
            // that crosses it, though earlier pieces were already delivered.
            if (total > kMaxPackageBytes) return {Outcome::TooLarge, 0, std::nullopt};
            auto taken = sink(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
            if (!taken) return {Outcome::Stopped, 0, std::nullopt, taken.failure()};
        }
        // Once the first qualifying entry's data ends, the function returns, even if more entries
        // remain; set-id and sticky bits are masked off.
        return {Outcome::Found, static_cast<mode_t>(archive_entry_perm(entry) & 0777), std::nullopt};
    }
    return {Outcome::NotFound, 0, std::nullopt};
}

std::optional<std::vector<std::uint8_t>> extract_payload(std::span<const std::uint8_t> package) {
    ArchiveEntries::Format format;
    if (is_gzip_stream(package)) {
        format = ArchiveEntries::Format::GzipTar;
    } else if (is_zip_archive(package)) {
        format = ArchiveEntries::Format::Zip;
    } else {
        return std::nullopt;
    }
    std::vector<std::uint8_t> payload;
    const auto search = stream_payload(package, format, [&](std::span<const std::uint8_t> piece) {
        payload.insert(payload.end(), piece.begin(), piece.end());
        return Status{};
    });
    // Every outcome other than Found gives nothing, and whatever was collected is discarded.
    if (search.outcome != PayloadSearch::Outcome::Found) return std::nullopt;
    return payload;
}

}  // namespace korvel::install
