#include "update_flow/stored_settings.h"

#include "json/strict_json.h"
#include "files/whole_file.h"

namespace korvel::update_flow {
namespace {

struct InvalidSettings {};

bool read_automatic(const nlohmann::json& value) {
    if (!value.is_boolean()) throw InvalidSettings{};
    return value.get<bool>();
}

std::optional<std::string> read_strictness(const nlohmann::json& value) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_string()) throw InvalidSettings{};
    return value.get<std::string>();
}

std::optional<std::vector<std::string>> read_endpoints(const nlohmann::json& value) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_array()) throw InvalidSettings{};
    std::vector<std::string> endpoints;
    for (const auto& element : value) {
        if (!element.is_string()) throw InvalidSettings{};
        endpoints.push_back(element.get<std::string>());
    }
    return endpoints;
}

StoredSettings read_values(const nlohmann::json& root) {
    StoredSettings settings;
    if (root.is_array()) {
        if (root.size() > 3) throw InvalidSettings{};
        if (root.size() > 0) settings.automatic = read_automatic(root[0]);
        if (root.size() > 1) settings.strictness = read_strictness(root[1]);
        if (root.size() > 2) settings.endpoints = read_endpoints(root[2]);
        return settings;
    }
    if (!root.is_object()) throw InvalidSettings{};
    // The strict reader has already refused a member given twice.
    for (const auto& [key, value] : root.items()) {
        if (key == "automatic") {
            settings.automatic = read_automatic(value);
        } else if (key == "strictness") {
            settings.strictness = read_strictness(value);
        } else if (key == "endpoints") {
            settings.endpoints = read_endpoints(value);
        }
    }
    return settings;
}

}  // namespace

StoredSettings parse_stored_settings(std::string_view text) {
    auto parsed = json::read_strict(text);
    if (!parsed) return {};
    try {
        return read_values(*parsed.value);
    } catch (const InvalidSettings&) {
        return {};
    }
}

StoredSettings read_stored_settings(const std::optional<std::filesystem::path>& config_dir) {
    if (!config_dir) return {};
    auto text = files::read_own_file(*config_dir / kSettingsFileName, kMaxSettingsBytes);
    if (!text) return {};
    return parse_stored_settings(*text);
}

}  // namespace korvel::update_flow
