// The optional settings file "update-settings.json" in the application
// configuration directory. The application never writes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::update_flow {

inline constexpr const char* kSettingsFileName = "update-settings.json";
// The largest settings file that is read; anything larger counts as absent.
inline constexpr std::uint64_t kMaxSettingsBytes = 1024 * 1024;

struct StoredSettings {
    bool automatic = false;                               // checked for its type only
    std::optional<std::string> strictness;                // checked for its type only
    std::optional<std::vector<std::string>> endpoints;    // endpoint override for update checks
    // False stops the checks (and so the downloads) that the application makes
    // on its own; a check the user asks for still runs.
    bool automatic_updates = true;

    friend bool operator==(const StoredSettings&, const StoredSettings&) = default;
};

// Reads the settings from a JSON text: an object with the optional members
// `automatic` (boolean), `strictness` (string or null), `endpoints` (array of
// strings, or null) and `automaticUpdates` (boolean), other members skipped;
// or an array of at most three elements read as the first three in that order. Anything else (bad JSON,
// trailing text, a member given twice, a wrong type, a longer array) gives
// the defaults for all three.
StoredSettings parse_stored_settings(std::string_view text);

// Reads "update-settings.json" from `config_dir`; the defaults when the
// directory is unknown or the file cannot be read.
StoredSettings read_stored_settings(const std::optional<std::filesystem::path>& config_dir);

}  // namespace korvel::update_flow
