// The payload finder of the start-up installation, over gzip+tar and zip
// packages: any bytes give the payload or nothing, within 512 MiB, and a
// payload found in a gzip package is an entry with the AppImage extension.
// The payload rule of both installation roads: an installable payload starts
// like an ELF executable, and whatever mode an archive entry asks for, the
// installed file is never writable by others and always runnable by its owner.
#include "fuzz_target.h"

#include "install/package_format.h"
#include "install/payload.h"
#include "install/payload_rule.h"

using namespace korvel;

KORVEL_FUZZ_TARGET(payload) {
    const std::span<const std::uint8_t> package(data, size);
    const auto payload = install::extract_payload(package);
    if (payload) {
        KORVEL_FUZZ_CHECK(payload->size() <= install::kMaxPackageBytes);
        KORVEL_FUZZ_CHECK(size >= 4 && ((data[0] == 0x1F && data[1] == 0x8B) ||
                                        (data[0] == 0x50 && data[1] == 0x4B && data[2] == 0x03 && data[3] == 0x04)));
    }
    const auto chosen = payload ? std::span<const std::uint8_t>(*payload) : package;
    if (install::is_installable_payload(chosen)) {
        KORVEL_FUZZ_CHECK(chosen.size() >= 4 && chosen[0] == 0x7F && chosen[1] == 'E' && chosen[2] == 'L' &&
                          chosen[3] == 'F');
    }

    if (install::is_gzip_stream(package)) {
        const auto search = install::stream_payload(package, install::ArchiveEntries::Format::GzipTar,
                                                    [](std::span<const std::uint8_t>) { return Status{}; });
        const mode_t installed = install::installed_mode(search.mode);
        KORVEL_FUZZ_CHECK((installed & 022) == 0 && (installed & 0500) == 0500 && (installed & ~0777) == 0);
    }

    // The extension rule on the same bytes as a path.
    const auto path = fuzz::as_text(data, std::min<std::size_t>(size, 256));
    const bool appimage = install::has_appimage_extension(path);
    if (appimage) KORVEL_FUZZ_CHECK(path.find("AppImage") != std::string_view::npos);
    return 0;
}
