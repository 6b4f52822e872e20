/*
 * Dispatches an update package by the build's package kind: deb and rpm bytes are first checked
 * against their leading signature and then handed to install_with_elevation, and every other kind
 * goes to install_appimage.
 */
#include "install/installer.h"

#include "install/appimage_install.h"
#include "install/elevated_install.h"
#include "install/package_format.h"

namespace korvel::install {

namespace {

Failure invalid_format() { return {FailureClass::Other, "invalid updater binary format"}; }

}  // namespace

Status install_package(PackageKind kind, std::span<const std::uint8_t> package,
                       const std::filesystem::path& application_file, const InstallEnvironment& environment,
                       const StepHook& hook) {
    switch (kind) {
        case PackageKind::Deb:
            // A mismatched signature returns before install_with_elevation is called.
            if (!is_deb_package(package)) return invalid_format();
            return install_with_elevation(package, {"dpkg", "-i", "deb"}, application_file, environment);
        case PackageKind::Rpm:
            if (!is_rpm_package(package)) return invalid_format();
            return install_with_elevation(package, {"rpm", "-U", "rpm"}, application_file, environment);
        // Unknown, Msi and Nsis also land here, and only this road receives the step hook.
        default: return install_appimage(package, application_file, environment, hook);
    }
}

}  // namespace korvel::install
