// The text of the Content-Security-Policy header for an embedded file.
#pragma once

#include "config/embedded_asset_table.h"

#include <map>
#include <span>
#include <string>
#include <string_view>

namespace korvel::config {

// `policy` (directive -> sources) as header text, "directive sources; …",
// with the rows of `page_sources` for the page at `path` added to their
// directives. A directive the policy lacks starts from "default-src", which
// it would otherwise fall back to; with neither, nothing restricts the page's
// inline elements and their hashes are left out.
std::string content_security_policy_text(const std::map<std::string, std::string>& policy,
                                         std::span<const PagePolicySources> page_sources, std::string_view path);

}  // namespace korvel::config
