#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel::config {

// The decompressed bytes of an embedded page file by exact path ("/index.html"),
// or nothing.
std::optional<std::string> find_asset(std::string_view path);

}  // namespace korvel::config
