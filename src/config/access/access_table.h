// Which window may call which command. The table is compiled from the
// capabilities in this folder at build time; nothing adds to it at run time.
#pragma once

#include <span>
#include <string_view>

namespace korvel::access {

// One command key and the labels of the windows whose pages may call it.
struct AccessEntry {
    std::string_view command;
    std::span<const std::string_view> windows;
};

// Every entry, ordered by command key.
std::span<const AccessEntry> access_table();

// Whether the page in the window labelled `window_label` may call `command`:
// the application's commands by bare name ("check_for_update"), the platform's
// as "component:command" ("window:close"). Unknown commands are refused.
bool is_allowed(std::string_view command, std::string_view window_label);

}  // namespace korvel::access
