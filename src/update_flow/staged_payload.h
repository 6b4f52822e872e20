// The executable inside a staged package, for the start-up installation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace korvel::update_flow {

// The payload of a package when it is an archive: for a gzip stream, the
// first regular tar entry whose name has the extension "AppImage"; for a zip
// archive, the first file in central-directory order whose name ends in
// ".msi", ".exe" or ".AppImage", declaring at most 512 MiB and passing the
// zip reader's size and checksum checks. Nothing when the package is not such
// an archive, cannot be read, or holds no such entry within 512 MiB: the
// package itself is then the payload.
std::optional<std::vector<std::uint8_t>> extract_payload(std::span<const std::uint8_t> package);

// True for an ELF executable (7F 45 4C 46); Windows executables, installer
// databases and everything else are not installable here.
bool is_installable_payload(std::span<const std::uint8_t> payload);

}  // namespace korvel::update_flow
