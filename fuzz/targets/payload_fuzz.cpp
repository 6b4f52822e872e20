// The payload finder of the start-up installation, over gzip+tar and zip
// packages: any bytes give the payload or nothing, within 512 MiB, and a
// payload found in a gzip package is an entry with the AppImage extension.
#include "fuzz_target.h"

#include "install/executable_install.h"
#include "install/package_format.h"
#include "install/payload.h"

using namespace korvel;

KORVEL_FUZZ_TARGET(payload) {
    const std::span<const std::uint8_t> package(data, size);
    const auto payload = install::extract_payload(package);
    if (payload) {
        KORVEL_FUZZ_CHECK(payload->size() <= install::kMaxPackageBytes);
        KORVEL_FUZZ_CHECK(size >= 4 && ((data[0] == 0x1F && data[1] == 0x8B) ||
                                        (data[0] == 0x50 && data[1] == 0x4B && data[2] == 0x03 && data[3] == 0x04)));
    }
    (void)install::is_installable_payload(payload ? std::span<const std::uint8_t>(*payload) : package);

    // The extension rule on the same bytes as a path.
    const auto path = fuzz::as_text(data, std::min<std::size_t>(size, 256));
    const bool appimage = install::has_appimage_extension(path);
    if (appimage) KORVEL_FUZZ_CHECK(path.find("AppImage") != std::string_view::npos);
    return 0;
}
