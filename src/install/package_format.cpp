/*
 * Recognises package formats by comparing the start of a byte span with a fixed signature,
 * optionally also requiring a minimum total length.
 */
#include "install/package_format.h"

#include <algorithm>
#include <initializer_list>

namespace korvel::install {
namespace {

// Both size checks run before std::equal, which reads prefix.size() bytes from the span; a span
// shorter than the prefix is therefore never read past its end, and minimum_length 0 adds no
// requirement.
bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix,
                 std::size_t minimum_length = 0) {
    return bytes.size() >= minimum_length && bytes.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

constexpr std::initializer_list<std::uint8_t> kElfMagic = {0x7F, 0x45, 0x4C, 0x46};

}  // namespace

bool is_elf_executable(std::span<const std::uint8_t> bytes) { return starts_with(bytes, kElfMagic); }

// This uses the same signature as is_elf_executable, and the 53-byte minimum is the only
// difference: a 4-byte span passes is_elf_executable but fails here.
bool is_appimage_package(std::span<const std::uint8_t> bytes) { return starts_with(bytes, kElfMagic, 53); }

bool is_gzip_stream(std::span<const std::uint8_t> bytes) { return starts_with(bytes, {0x1F, 0x8B}); }

bool is_gzip_package(std::span<const std::uint8_t> bytes) { return starts_with(bytes, {0x1F, 0x8B, 0x08}); }

bool is_zip_archive(std::span<const std::uint8_t> bytes) { return starts_with(bytes, {0x50, 0x4B, 0x03, 0x04}); }

bool is_deb_package(std::span<const std::uint8_t> bytes) {
    return starts_with(bytes, {'!', '<', 'a', 'r', 'c', 'h', '>', '\n', 'd', 'e', 'b', 'i', 'a', 'n', '-', 'b', 'i',
                               'n', 'a', 'r', 'y'});
}

bool is_rpm_package(std::span<const std::uint8_t> bytes) { return starts_with(bytes, {0xED, 0xAB, 0xEE, 0xDB}, 97); }

}  // namespace korvel::install
