/*
 * Applies the shared installability check and permission rule; for example, mode 0666 becomes
 * (0666 & 0755) | 0500 = 0744.
 */
#include "install/payload_rule.h"

#include "install/package_format.h"

namespace korvel::install {

bool is_installable_payload(std::span<const std::uint8_t> payload) { return is_elf_executable(payload); }

mode_t installed_mode(mode_t mode) { return (mode & 0755) | 0500; }

}  // namespace korvel::install
