#include "install/package_kind.h"

#include <cstring>
#include <string>

namespace korvel::install {
namespace {

#define KORVEL_PACKAGE_KIND_MARKER "KORVEL-PACKAGE-KIND-v1::APP"

static_assert(kPackageKindMarkerPrefix.size() == 24);
static_assert(std::string_view(KORVEL_PACKAGE_KIND_MARKER).starts_with(kPackageKindMarkerPrefix));
static_assert(kPackageKindMarkerPrefix.size() + 3 == kPackageKindMarkerLength);

// The packaging step finds this text in the executable and rewrites its last
// three letters in place. `used` and `volatile` keep the bytes in the binary
// and make every read go to them instead of to a constant the compiler folded.
[[gnu::used]] volatile const char kMarker[kPackageKindMarkerLength + 1] = KORVEL_PACKAGE_KIND_MARKER;

}  // namespace

PackageKind package_kind_from_marker(std::string_view marker) {
    if (marker.size() != kPackageKindMarkerLength) return PackageKind::Unknown;
    const std::string_view letters = marker.substr(kPackageKindMarkerPrefix.size());
    if (letters == "DEB") return PackageKind::Deb;
    if (letters == "RPM") return PackageKind::Rpm;
    if (letters == "APP") return PackageKind::AppImage;
    if (letters == "MSI") return PackageKind::Msi;
    if (letters == "NSS") return PackageKind::Nsis;
    return PackageKind::Unknown;
}

PackageKind current_package_kind() {
    std::string marker;
    for (std::size_t i = 0; i < sizeof kMarker && kMarker[i] != '\0'; ++i) marker += kMarker[i];
    return package_kind_from_marker(marker);
}

std::optional<std::string_view> installer_name(PackageKind kind) {
    switch (kind) {
        case PackageKind::Deb: return "deb";
        case PackageKind::Rpm: return "rpm";
        case PackageKind::AppImage: return "appimage";
        case PackageKind::Msi: return "msi";
        case PackageKind::Nsis: return "nsis";
        case PackageKind::Unknown: break;
    }
    return std::nullopt;
}

}  // namespace korvel::install
