// Package bytes for installation tests: ELF-like executables, gzip-compressed
// tar archives and zip archives, built in memory.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel::testing {

// Bytes that start like an ELF executable, `size` long, distinct per `seed`.
inline std::string elf_bytes(std::size_t size, char seed) {
    // The literal is split because a hex escape takes every following hex digit, so "\x7fE" would
    // be read as one escape.
    std::string bytes = "\x7f" "ELF";
    while (bytes.size() < size) bytes.push_back(static_cast<char>(seed + bytes.size() % 31));
    // Also truncates when `size` is under 4, cutting into the magic itself; `elf_bytes(4, …)` is
    // exactly the magic.
    bytes.resize(size);
    return bytes;
}

// One regular-file entry for `build_archive`; `mode` becomes the entry's permission bits.
struct ArchiveEntry {
    std::string path;
    std::string content;
    int mode = 0644;
};

inline std::vector<std::uint8_t> to_bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Writes the entries with libarchive; `zip` selects a zip archive with stored
// (uncompressed) entries, otherwise a gzip-compressed tar.
inline std::string build_archive(const std::vector<ArchiveEntry>& entries, bool zip = false) {
    archive* writer = archive_write_new();
    if (zip) {
        archive_write_set_format_zip(writer);
        // Stored entries keep their content verbatim in the zip, which lets a test find and
        // corrupt those bytes.
        archive_write_set_format_option(writer, "zip", "compression", "store");
    } else {
        archive_write_set_format_pax_restricted(writer);
        archive_write_add_filter_gzip(writer);
    }
    // The whole archive is written into this fixed 64 MiB buffer, and `used` receives the bytes
    // actually written.
    std::vector<char> buffer(64 * 1024 * 1024);
    size_t used = 0;
    if (archive_write_open_memory(writer, buffer.data(), buffer.size(), &used) != ARCHIVE_OK) {
        throw std::runtime_error("archive_write_open_memory failed");
    }
    for (const auto& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, item.mode);
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        archive_write_header(writer, entry);
        archive_write_data(writer, item.content.data(), item.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    // Only the first `used` bytes of the buffer form the archive.
    return std::string(buffer.data(), used);
}

inline std::string build_tar_gz(const std::vector<ArchiveEntry>& entries) { return build_archive(entries, false); }
inline std::string build_zip(const std::vector<ArchiveEntry>& entries) { return build_archive(entries, true); }

// A gzip-compressed tar whose single entry `path` declares `declared_size`
// bytes but carries only a few: enough to test size limits without
// compressing gigabytes.
inline std::string tar_gz_declaring_size(const std::string& path, std::uint64_t declared_size) {
    // A hand-built 512-byte ustar header, so the declared size need not match the data that
    // follows.
    std::string header(512, '\0');
    auto put = [&](std::size_t offset, const std::string& text) { header.replace(offset, text.size(), text); };
    // Writes `value` as width-1 zero-padded octal digits, leaving the field's last byte NUL; for
    // example, 0755 with width 8 gives "0000755". Digits that do not fit are dropped.
    auto octal = [](std::uint64_t value, int width) {
        std::string digits(width - 1, '0');
        for (int i = width - 2; i >= 0 && value > 0; --i, value >>= 3) digits[i] = static_cast<char>('0' + (value & 7));
        return digits;
    };
    put(0, path);
    put(100, octal(0755, 8));
    put(108, octal(0, 8));
    put(116, octal(0, 8));
    // The 12-byte size field holds up to 11 octal digits.
    put(124, octal(declared_size, 12));
    put(136, octal(0, 12));
    // The checksum is summed with its own field filled with spaces, as the tar format requires.
    put(148, "        ");
    // Type flag '0' marks a regular file.
    header[156] = '0';
    put(257, std::string("ustar\0" "00", 8));
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    // Six octal digits and a NUL overwrite the first seven bytes of the checksum field, leaving
    // its eighth byte a space.
    put(148, octal(sum, 7) + std::string(1, '\0'));
    // Only 4096 data bytes and no end-of-archive blocks follow, far fewer than the header
    // declares.
    std::string tar = header + std::string(4096, '\x7f');

    archive* writer = archive_write_new();
    // The raw format writes the handmade tar bytes unchanged, so the result is just that tar under
    // gzip.
    archive_write_set_format_raw(writer);
    archive_write_add_filter_gzip(writer);
    std::vector<char> buffer(1 << 20);
    size_t used = 0;
    archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_pathname(entry, "raw");
    archive_write_header(writer, entry);
    archive_write_data(writer, tar.data(), tar.size());
    archive_entry_free(entry);
    archive_write_close(writer);
    archive_write_free(writer);
    return std::string(buffer.data(), used);
}

}  // namespace korvel::testing
