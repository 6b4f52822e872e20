/*
 * Picks the executable out of a staged package by its leading signature bytes. A gzip stream is
 * walked as a tar archive and a zip signature as a zip archive, both through ArchiveEntries. The
 * first entry that a format-specific filter accepts is read whole under a byte cap. Any other
 * input, or no accepted entry, yields nothing. is_installable_payload then checks chosen bytes for
 * the ELF signature.
 */
#include "update_flow/staged_payload.h"

#include "updater/install/archive_entries.h"
#include "updater/install/tar_appimage.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace korvel::update_flow {
namespace {

using updater::install::ArchiveEntries;

// One cap serves both the declared entry size and the bytes actually read, since an entry may
// declare no size.
constexpr std::uint64_t kMaxPayloadBytes = updater::install::kMaxUnpackedBytes;

bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool zip_payload_name(std::string_view name) {
    // Names ending in a slash or backslash are directory entries and are never picked, so
    // "tools.exe/" is refused.
    if (ends_with(name, "/") || ends_with(name, "\\")) return false;
    return ends_with(name, ".msi") || ends_with(name, ".exe") || ends_with(name, ".AppImage");
}

// The data of the current entry, at most `limit` bytes; nothing when it cannot
// be read whole (a checksum or size failure included) or is longer.
std::optional<std::vector<std::uint8_t>> read_entry(ArchiveEntries& entries, std::uint64_t limit) {
    std::vector<std::uint8_t> data;
    // The entry is read in 64 KiB chunks appended to data.
    std::uint8_t buffer[1 << 16];
    for (;;) {
        la_ssize_t got = entries.read(buffer, sizeof buffer);
        // A zero return marks the end of the entry, so an empty entry yields an empty vector
        // rather than nothing.
        if (got == 0) return data;
        // Checked before appending, so data never grows past limit; a negative return is a read
        // error from the archive.
        if (got < 0 || data.size() + static_cast<std::uint64_t>(got) > limit) return std::nullopt;
        data.insert(data.end(), buffer, buffer + got);
    }
}

// The first entry that `wanted` picks, read whole; nothing when none is
// picked or the picked one fails.
std::optional<std::vector<std::uint8_t>> first_matching_entry(std::span<const std::uint8_t> package,
                                                              ArchiveEntries::Format format,
                                                              const std::function<bool(archive_entry*)>& wanted) {
    ArchiveEntries entries(package, format);
    while (archive_entry* entry = entries.next()) {
        if (!wanted(entry)) continue;
        // A declared size over the cap ends the search: the matching entry is refused and later
        // entries are not tried.
        if (archive_entry_size_is_set(entry) &&
            archive_entry_size(entry) > static_cast<la_int64_t>(kMaxPayloadBytes)) {
            return std::nullopt;
        }
        // Only the first match is read; a failure while reading it also ends the search without
        // trying another entry.
        return read_entry(entries, kMaxPayloadBytes);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> extract_payload(std::span<const std::uint8_t> package) {
    // The gzip signature; here only regular tar entries are considered.
    if (starts_with(package, {0x1F, 0x8B})) {
        return first_matching_entry(package, ArchiveEntries::Format::GzipTar, [](archive_entry* entry) {
            const char* path = archive_entry_pathname(entry);
            return path != nullptr && archive_entry_filetype(entry) == AE_IFREG &&
                   updater::install::has_appimage_extension(path);
        });
    }
    // The zip local-header signature; zip entries are filtered by name only, not by file type.
    if (starts_with(package, {0x50, 0x4B, 0x03, 0x04})) {
        return first_matching_entry(package, ArchiveEntries::Format::Zip, [](archive_entry* entry) {
            const char* path = archive_entry_pathname(entry);
            return path != nullptr && zip_payload_name(path);
        });
    }
    return std::nullopt;
}

bool is_installable_payload(std::span<const std::uint8_t> payload) {
    // Only the first four bytes are compared; a payload shorter than four bytes is not
    // installable.
    return starts_with(payload, {0x7F, 0x45, 0x4C, 0x46});
}

}  // namespace korvel::update_flow
