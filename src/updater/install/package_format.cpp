/*
 * Recognises package formats by fixed leading bytes, with each check also demanding a minimum
 * total length.
 */
#include "updater/install/package_format.h"

#include <algorithm>
#include <initializer_list>

namespace korvel::updater::install {
namespace {

// True only when the span reaches both the minimum length and the prefix length and begins with
// the prefix. For example, a 52-byte span starting with 7F 45 4C 46 is not an AppImage.
bool starts_with(std::span<const std::uint8_t> bytes, std::size_t minimum_length,
                 std::initializer_list<std::uint8_t> prefix) {
    return bytes.size() >= minimum_length && bytes.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

bool is_appimage_package(std::span<const std::uint8_t> bytes) {
    return starts_with(bytes, 53, {0x7F, 0x45, 0x4C, 0x46});
}

bool is_gzip_package(std::span<const std::uint8_t> bytes) { return starts_with(bytes, 3, {0x1F, 0x8B, 0x08}); }

bool is_deb_package(std::span<const std::uint8_t> bytes) {
    return starts_with(bytes, 21, {'!', '<', 'a', 'r', 'c', 'h', '>', '\n', 'd', 'e', 'b', 'i', 'a', 'n', '-', 'b',
                                   'i', 'n', 'a', 'r', 'y'});
}

bool is_rpm_package(std::span<const std::uint8_t> bytes) { return starts_with(bytes, 97, {0xED, 0xAB, 0xEE, 0xDB}); }

}  // namespace korvel::updater::install
