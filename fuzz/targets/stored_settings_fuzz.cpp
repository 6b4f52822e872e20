// "update-settings.json": any content gives settings, never an error, and the
// settings that were read are read back the same from their own JSON.
#include "fuzz_target.h"

#include "update_flow/stored_settings.h"

#include <nlohmann/json.hpp>

using namespace korvel;

KORVEL_FUZZ_TARGET(stored_settings) {
    const auto settings = update_flow::parse_stored_settings(fuzz::as_text(data, size));
    if (settings == update_flow::StoredSettings{}) return 0;

    nlohmann::json object = {{"automatic", settings.automatic}};
    object["strictness"] = settings.strictness ? nlohmann::json(*settings.strictness) : nlohmann::json(nullptr);
    object["endpoints"] = settings.endpoints ? nlohmann::json(*settings.endpoints) : nlohmann::json(nullptr);
    KORVEL_FUZZ_CHECK(update_flow::parse_stored_settings(object.dump()) == settings);

    nlohmann::json array = nlohmann::json::array({object["automatic"], object["strictness"], object["endpoints"]});
    KORVEL_FUZZ_CHECK(update_flow::parse_stored_settings(array.dump()) == settings);
    return 0;
}
