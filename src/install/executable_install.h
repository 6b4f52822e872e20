// The start-up road of an installation: the executable of a staged package
// put in place of the application file.
#pragma once

#include "install/file_swap.h"
#include "install/payload_rule.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace korvel::install {

// Takes the payload of `package` (extract_payload(), else the package itself)
// and, when it is installable (is_installable_payload()), puts it in place of
// `target` with replace_with_backup(). False when there is no installable payload or the
// replacement failed (the target is unchanged then).
bool install_executable(std::span<const std::uint8_t> package, const std::filesystem::path& target,
                        const StepHook& hook);

}  // namespace korvel::install
