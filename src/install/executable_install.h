// The start-up road of an installation: the executable of a staged package
// put in place of the application file, and the clearing of what an
// interrupted one left beside it.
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

// Removes what a replacement interrupted by a crash or a kill can leave beside
// `target` (its backup and a partly written new file), but only while `target`
// itself is a regular file: the swap is atomic, so it is then complete and the
// leftovers hold nothing that is still needed.
void remove_replacement_leftovers(const std::filesystem::path& target);

}  // namespace korvel::install
