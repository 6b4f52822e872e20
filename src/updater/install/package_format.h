// Package formats as the installation recognises them by their first bytes.
#pragma once

#include <cstdint>
#include <span>

namespace korvel::updater::install {

// An ELF executable (7F 45 4C 46) of at least 53 bytes.
bool is_appimage_package(std::span<const std::uint8_t> bytes);
// A gzip stream (1F 8B 08), expected to hold a tar archive with an AppImage.
bool is_gzip_package(std::span<const std::uint8_t> bytes);
// "!<arch>\ndebian-binary".
bool is_deb_package(std::span<const std::uint8_t> bytes);
// ED AB EE DB, at least 97 bytes.
bool is_rpm_package(std::span<const std::uint8_t> bytes);

}  // namespace korvel::updater::install
