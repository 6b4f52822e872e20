/*
 * Checks how the last three letters of a package-kind marker map to a `PackageKind` and an
 * installer name. Only the exact upper-case codes DEB, RPM, APP, MSI and NSS are recognised; lower
 * case, other letters, or a suffix one letter too long or too short gives Unknown with no
 * installer. A second test requires this build to report AppImage and to carry the marker prefix
 * followed by "APP" in its own executable file.
 */
#include "support/scratch_dir.h"
#include "install/package_kind.h"

#include <gtest/gtest.h>

namespace korvel::install {
namespace {

TEST(PackageKind, ReadsTheLastThreeLettersOfA27ByteMarker) {
    const std::string prefix(kPackageKindMarkerPrefix);
    const struct {
        std::string marker;
        PackageKind kind;
        std::optional<std::string_view> installer;
    } cases[] = {
        {prefix + "DEB", PackageKind::Deb, "deb"},
        {prefix + "RPM", PackageKind::Rpm, "rpm"},
        {prefix + "APP", PackageKind::AppImage, "appimage"},
        {prefix + "MSI", PackageKind::Msi, "msi"},
        {prefix + "NSS", PackageKind::Nsis, "nsis"},
        {prefix + "app", PackageKind::Unknown, std::nullopt},
        {prefix + "XYZ", PackageKind::Unknown, std::nullopt},
        {prefix + "APPX", PackageKind::Unknown, std::nullopt},
        {prefix + "AP", PackageKind::Unknown, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marker);
        EXPECT_EQ(package_kind_from_marker(c.marker), c.kind);
        // Unknown has no installer name, so it pairs with nullopt.
        EXPECT_EQ(installer_name(c.kind), c.installer);
    }
}

TEST(PackageKind, ThisBuildIsAnAppImageAndCarriesItsMarkerForPackaging) {
    EXPECT_EQ(current_package_kind(), PackageKind::AppImage);
    // Packaging rewrites the marker in the executable file, so the bytes must be there.
    const std::string executable = testing::read_file("/proc/self/exe");
    EXPECT_NE(executable.find(std::string(kPackageKindMarkerPrefix) + "APP"), std::string::npos);
}

}  // namespace
}  // namespace korvel::install
