#include "config/access/access_table.h"

#include <algorithm>

namespace korvel::access {

bool is_allowed(std::string_view command, std::string_view window_label) {
    const auto table = access_table();
    const auto entry = std::lower_bound(table.begin(), table.end(), command,
                                        [](const AccessEntry& e, std::string_view key) { return e.command < key; });
    if (entry == table.end() || entry->command != command) return false;
    // Labels in the table are plain names: each matches only itself.
    return std::find(entry->windows.begin(), entry->windows.end(), window_label) != entry->windows.end();
}

}  // namespace korvel::access
