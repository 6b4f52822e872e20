// Turns the permission sets and the per-window capabilities (readable JSON kept
// in src/config/access/) into the access table that is compiled into the
// application: command key -> the window labels that may call it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace korvel::access_tool {

// A JSON text and the name it is reported under (its file path).
struct Source {
    std::string name;
    std::string text;
};

using AccessMap = std::map<std::string, std::set<std::string>>;

struct CompileResult {
    AccessMap table;    // filled when `error` is empty
    std::string error;  // "<source>: <what is wrong>"
};

// `permissions` is one object: permission name -> list of command keys. Each
// capability is {"name", "description", "windows", "permissions"}. Anything
// unexpected (an unknown member or permission, a malformed command key or window
// label, a repeat) is an error rather than silently granting or dropping access.
CompileResult compile_access_table(const Source& permissions, const std::vector<Source>& capabilities);

// The C++ source that defines korvel::access::access_table() for `table`.
std::string render_access_table(const AccessMap& table);

}  // namespace korvel::access_tool
