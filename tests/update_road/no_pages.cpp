// A build of the application without its pages: the workspace window opens
// and stays blank, so its page never confirms the start.
#include "config/embedded_asset_table.h"

namespace korvel::config {

std::span<const EmbeddedAsset> embedded_asset_table() { return {}; }
std::span<const PagePolicySources> page_policy_sources() { return {}; }

}  // namespace korvel::config
