// UTF-8 as the update machinery checks it: shortest forms only, no
// surrogates, nothing above U+10FFFF.
#pragma once

#include <string>
#include <string_view>

namespace korvel::files {

bool is_valid_utf8(std::string_view text);

// `bytes` with every invalid sequence replaced by U+FFFD, one per byte.
std::string lossy_utf8(std::string_view bytes);

}  // namespace korvel::files
