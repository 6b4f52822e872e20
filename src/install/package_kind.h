// How this build of the application was packaged, read from a marker that the
// packaging step overwrites in place inside the executable.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace korvel::install {

enum class PackageKind { Deb, Rpm, AppImage, Msi, Nsis, Unknown };

// The marker is 27 ASCII bytes: this fixed 24-byte prefix, then three letters
// (DEB, RPM, APP, MSI, NSS). This build's marker ends in APP.
inline constexpr std::string_view kPackageKindMarkerPrefix = "KORVEL-PACKAGE-KIND-v1::";
inline constexpr std::size_t kPackageKindMarkerLength = 27;

// The kind a marker text names; Unknown for any other ending or length.
PackageKind package_kind_from_marker(std::string_view marker);

// The kind named by the marker compiled into this executable (as packaging may
// have rewritten it).
PackageKind current_package_kind();

// "deb", "rpm", "appimage", "msi", "nsis"; nothing for Unknown (URLs then say
// "unknown").
std::optional<std::string_view> installer_name(PackageKind kind);

}  // namespace korvel::install
