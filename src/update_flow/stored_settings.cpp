/*
 * Parses the optional update settings file into StoredSettings, using the strict JSON reader, from
 * either an object keyed by name or a positional array. The member readers write into one shared
 * StoredSettings and report a type mismatch. Any mismatch or parse failure falls back to a
 * default-constructed value, so callers never see a partly read result.
 */
#include "update_flow/stored_settings.h"

#include "json/strict_json.h"
#include "files/whole_file.h"

namespace korvel::update_flow {
namespace {

// Each reader stores a member's value and tells whether it had the right type.

bool read_automatic(const nlohmann::json& value, StoredSettings& settings) {
    if (!value.is_boolean()) return false;
    settings.automatic = value.get<bool>();
    return true;
}

bool read_strictness(const nlohmann::json& value, StoredSettings& settings) {
    // Null is allowed and leaves the member empty, the same as its default.
    if (value.is_null()) {
        settings.strictness.reset();
        return true;
    }
    if (!value.is_string()) return false;
    settings.strictness = value.get<std::string>();
    return true;
}

bool read_endpoints(const nlohmann::json& value, StoredSettings& settings) {
    if (value.is_null()) {
        settings.endpoints.reset();
        return true;
    }
    if (!value.is_array()) return false;
    std::vector<std::string> endpoints;
    for (const auto& element : value) {
        // One non-string element refuses the whole array, e.g. ["a", 1].
        if (!element.is_string()) return false;
        endpoints.push_back(element.get<std::string>());
    }
    // An empty array gives an engaged empty vector, which differs from null.
    settings.endpoints = std::move(endpoints);
    return true;
}

bool read_automatic_updates(const nlohmann::json& value, StoredSettings& settings) {
    if (!value.is_boolean()) return false;
    settings.automatic_updates = value.get<bool>();
    return true;
}

// The values of the array or object form; nothing when the root has neither
// form or a value has the wrong type.
std::optional<StoredSettings> read_values(const nlohmann::json& root) {
    StoredSettings settings;
    if (root.is_array()) {
        // Positions are automatic, strictness, endpoints; automaticUpdates has no position, so it
        // keeps its default true in this form.
        if (root.size() > 3) return std::nullopt;
        if (root.size() > 0 && !read_automatic(root[0], settings)) return std::nullopt;
        if (root.size() > 1 && !read_strictness(root[1], settings)) return std::nullopt;
        if (root.size() > 2 && !read_endpoints(root[2], settings)) return std::nullopt;
        return settings;
    }
    if (!root.is_object()) return std::nullopt;
    // The strict reader has already refused a member given twice.
    for (const auto& [key, value] : root.items()) {
        bool valid = true;
        if (key == "automatic") {
            valid = read_automatic(value, settings);
        } else if (key == "strictness") {
            valid = read_strictness(value, settings);
        } else if (key == "endpoints") {
            valid = read_endpoints(value, settings);
        } else if (key == "automaticUpdates") {
            valid = read_automatic_updates(value, settings);
        }
        if (!valid) return std::nullopt;
    }
    return settings;
}

}  // namespace

StoredSettings parse_stored_settings(std::string_view text) {
    auto parsed = json::read_strict(text);
    if (!parsed) return {};
    // A type error anywhere discards every member read so far.
    return read_values(*parsed.value).value_or(StoredSettings{});
}

StoredSettings read_stored_settings(const std::optional<std::filesystem::path>& config_dir) {
    if (!config_dir) return {};
    // A file over kMaxSettingsBytes or one that cannot be read gives the defaults.
    auto text = files::read_own_file(*config_dir / kSettingsFileName, kMaxSettingsBytes);
    if (!text) return {};
    return parse_stored_settings(*text);
}

}  // namespace korvel::update_flow
