#include "access_compiler.h"

#include "json/strict_json.h"

#include <regex>
#include <sstream>

namespace korvel::access_tool {
namespace {

using Json = nlohmann::json;

// Bare snake_case names for the application's commands; "component:command"
// for the platform's own.
bool is_command_key(const std::string& key) {
    static const std::regex pattern("[a-z][a-z0-9_]*(:[a-z][a-z0-9_]*)?");
    return std::regex_match(key, pattern);
}

// Window labels are plain names that match only themselves; wildcards or other
// pattern characters are refused so that no grant reaches further than it reads.
bool is_window_label(const std::string& label) {
    static const std::regex pattern("[a-z0-9][a-z0-9_-]*");
    return std::regex_match(label, pattern);
}

bool is_permission_name(const std::string& name) {
    static const std::regex pattern("[a-z][a-z0-9-]*");
    return std::regex_match(name, pattern);
}

// Reads a non-empty array of distinct strings; an error text otherwise.
std::string read_names(const Json& value, const std::string& what, std::vector<std::string>& out) {
    if (!value.is_array() || value.empty()) return what + " must be a non-empty list of names";
    std::set<std::string> seen;
    for (const Json& item : value) {
        if (!item.is_string()) return what + " must hold only strings";
        const std::string name = item.get<std::string>();
        if (!seen.insert(name).second) return what + " names \"" + name + "\" twice";
        out.push_back(name);
    }
    return {};
}

std::string read_json(const Source& source, Json& out) {
    auto read = json::read_strict(source.text);
    if (!read) return source.name + ": " + read.error;
    out = std::move(*read.value);
    return {};
}

using PermissionSets = std::map<std::string, std::vector<std::string>>;

std::string read_permissions(const Source& source, PermissionSets& sets) {
    Json root;
    if (auto error = read_json(source, root); !error.empty()) return error;
    if (!root.is_object() || root.empty()) return source.name + ": must be a non-empty object of permissions";
    for (const auto& [name, commands] : root.items()) {
        if (!is_permission_name(name)) return source.name + ": \"" + name + "\" is not a permission name";
        std::vector<std::string> keys;
        if (auto error = read_names(commands, "permission \"" + name + "\"", keys); !error.empty())
            return source.name + ": " + error;
        for (const auto& key : keys)
            if (!is_command_key(key)) return source.name + ": \"" + key + "\" is not a command key";
        sets[name] = std::move(keys);
    }
    return {};
}

std::string add_capability(const Source& source, const PermissionSets& sets, std::set<std::string>& names,
                           AccessMap& table) {
    Json root;
    if (auto error = read_json(source, root); !error.empty()) return error;
    if (!root.is_object()) return source.name + ": a capability must be an object";
    for (const auto& [member, value] : root.items()) {
        (void)value;
        if (member != "name" && member != "description" && member != "windows" && member != "permissions")
            return source.name + ": unknown member \"" + member + "\"";
    }
    if (!root.contains("name") || !root["name"].is_string() || root["name"].get<std::string>().empty())
        return source.name + ": \"name\" must be a non-empty string";
    if (root.contains("description") && !root["description"].is_string())
        return source.name + ": \"description\" must be a string";
    const std::string name = root["name"].get<std::string>();
    if (!names.insert(name).second) return source.name + ": capability \"" + name + "\" is defined twice";

    std::vector<std::string> windows, permissions;
    if (auto error = read_names(root.value("windows", Json()), "\"windows\"", windows); !error.empty())
        return source.name + ": " + error;
    if (auto error = read_names(root.value("permissions", Json()), "\"permissions\"", permissions); !error.empty())
        return source.name + ": " + error;
    for (const auto& label : windows)
        if (!is_window_label(label)) return source.name + ": \"" + label + "\" is not a plain window label";

    for (const auto& permission : permissions) {
        auto set = sets.find(permission);
        if (set == sets.end()) return source.name + ": unknown permission \"" + permission + "\"";
        for (const auto& key : set->second) table[key].insert(windows.begin(), windows.end());
    }
    return {};
}

std::string quoted(const std::string& text) {
    // Keys and labels are checked against plain patterns above, so nothing here
    // needs escaping.
    return "\"" + text + "\"";
}

}  // namespace

CompileResult compile_access_table(const Source& permissions, const std::vector<Source>& capabilities) {
    CompileResult result;
    PermissionSets sets;
    if (result.error = read_permissions(permissions, sets); !result.error.empty()) return result;
    if (capabilities.empty()) {
        result.error = "no capabilities given";
        return result;
    }
    std::set<std::string> names;
    AccessMap table;
    for (const auto& capability : capabilities)
        if (result.error = add_capability(capability, sets, names, table); !result.error.empty()) return result;
    result.table = std::move(table);
    return result;
}

std::string render_access_table(const AccessMap& table) {
    std::ostringstream out;
    out << "// Generated from src/config/access/ by tools/access_table. Do not edit.\n"
        << "#include \"config/access/access_table.h\"\n\n"
        << "namespace korvel::access {\nnamespace {\n\n";
    std::size_t index = 0;
    for (const auto& [key, windows] : table) {
        out << "constexpr std::string_view windows_" << index++ << "[] = {";
        const char* separator = "";
        for (const auto& label : windows) {
            out << separator << quoted(label);
            separator = ", ";
        }
        out << "};  // " << key << "\n";
    }
    out << "\nconstexpr AccessEntry entries[] = {\n";
    index = 0;
    for (const auto& [key, windows] : table) out << "    {" << quoted(key) << ", windows_" << index++ << "},\n";
    out << "};\n\n}  // namespace\n\n"
        << "std::span<const AccessEntry> access_table() { return entries; }\n\n"
        << "}  // namespace korvel::access\n";
    return out.str();
}

}  // namespace korvel::access_tool
