// Package formats as the installation recognises them by their first bytes,
// and the size limit that every road of an update applies to a package and to
// the executable unpacked from one.
#pragma once

#include <cstdint>
#include <span>

namespace korvel::install {

// The largest package that is downloaded or staged, and the largest
// executable unpacked from an archive (512 MiB).
inline constexpr std::uint64_t kMaxPackageBytes = 536870912;

// Starts like an ELF executable (7F 45 4C 46): what the start-up installation
// puts in place of the application file.
bool is_elf_executable(std::span<const std::uint8_t> bytes);
// An ELF executable of at least 53 bytes: an AppImage package.
bool is_appimage_package(std::span<const std::uint8_t> bytes);
// Starts like a gzip stream (1F 8B).
bool is_gzip_stream(std::span<const std::uint8_t> bytes);
// A gzip stream with the deflate method (1F 8B 08), expected to hold a tar
// archive with an AppImage.
bool is_gzip_package(std::span<const std::uint8_t> bytes);
// Starts like a zip archive (50 4B 03 04).
bool is_zip_archive(std::span<const std::uint8_t> bytes);
// "!<arch>\ndebian-binary".
bool is_deb_package(std::span<const std::uint8_t> bytes);
// ED AB EE DB, at least 97 bytes.
bool is_rpm_package(std::span<const std::uint8_t> bytes);

}  // namespace korvel::install
