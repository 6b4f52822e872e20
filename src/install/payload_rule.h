// The one rule both roads of an installation (the install command and the
// start-up installation) apply to the executable that takes the application
// file's place, and to the permission bits it gets.
#pragma once

#include <cstdint>
#include <span>
#include <sys/types.h>

namespace korvel::install {

// A non-empty ELF executable (it starts with 7F 45 4C 46). Empty files,
// scripts, Windows executables and installer databases are not installable.
// The rule looks at the first kInstallableHeadBytes bytes only.
bool is_installable_payload(std::span<const std::uint8_t> payload);
inline constexpr std::size_t kInstallableHeadBytes = 4;

// The permission bits an installed executable gets when `mode` is what the
// package or the previous file asks for: never writable by group or others,
// always readable and executable by its owner (an AppImage reads itself when
// it runs); set-id and sticky bits dropped; the rest as asked.
mode_t installed_mode(mode_t mode);

}  // namespace korvel::install
