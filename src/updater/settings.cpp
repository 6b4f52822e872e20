/*
 * Builds UpdaterSettings from the updater's JSON object: the text is read strictly, each endpoint
 * is parsed as a URL, pubkey is required, and five flags default to false. parse_updater_settings
 * returns an UpdaterError thrown during the read as its failure. The endpoint check runs last,
 * once the flag it is given is known.
 */
#include "updater/settings.h"

#include "json/strict_json.h"
#include "updater/endpoint_policy.h"
#include "updater/error.h"
#include "updater/json_fields.h"

namespace korvel::updater {
namespace {

// A boolean key that may also be spelled in kebab case; both at once is a
// duplicate.
bool read_flag(const nlohmann::json& object, std::string_view camel, std::string_view kebab) {
    // Looks up both spellings so that giving the same flag twice is an error; an absent flag reads
    // as false, and a non-boolean one goes to invalid_type under its camel-case name.
    const auto a = object.find(camel);
    const auto b = object.find(kebab);
    if (a != object.end() && b != object.end())
        throw UpdaterError(FailureClass::Other, "duplicate field `" + std::string(camel) + "`");
    const auto it = a != object.end() ? a : b;
    if (it == object.end()) return false;
    if (!it->is_boolean()) json_fields::invalid_type(camel, *it, "a boolean");
    return it->get<bool>();
}

UpdaterSettings read_settings(std::string_view json_text) {
    auto read = json::read_strict(json_text);
    if (!read) throw UpdaterError(FailureClass::Other, read.error);
    const nlohmann::json& object = *read.value;
    if (!object.is_object()) json_fields::invalid_type("updater", object, "an object");

    UpdaterSettings settings;
    if (const auto it = object.find("endpoints"); it != object.end()) {
        if (!it->is_array()) json_fields::invalid_type("endpoints", *it, "an array of URL strings");
        // Each entry must be a string and is parsed as a URL; without an "endpoints" key the list
        // stays empty.
        for (const auto& entry : *it) {
            if (!entry.is_string()) json_fields::invalid_type("endpoints", entry, "a URL string");
            settings.endpoints.push_back(value_or_throw(Url::parse(entry.get<std::string>())));
        }
    }
    const auto pubkey = json_fields::optional_string(object, "pubkey", false);
    if (!pubkey) json_fields::missing("pubkey");
    settings.pubkey = *pubkey;

    settings.dangerous_insecure_transport_protocol =
        read_flag(object, "dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol");
    settings.dangerous_accept_invalid_certs =
        read_flag(object, "dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs");
    settings.dangerous_accept_invalid_hostnames =
        read_flag(object, "dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames");
    settings.require_signed_version = read_flag(object, "requireSignedVersion", "require-signed-version");
    settings.allow_downgrades = read_flag(object, "allowDowngrades", "allow-downgrades");

    // Must follow the flag reads, since dangerous_insecure_transport_protocol is one of its
    // inputs.
    value_or_throw(require_secure_endpoints(settings.endpoints, settings.dangerous_insecure_transport_protocol));
    return settings;
}

}  // namespace

Result<UpdaterSettings> parse_updater_settings(std::string_view json_text) {
    try {
        return read_settings(json_text);
    } catch (const UpdaterError& error) {
        return error.failure();
    }
}

}  // namespace korvel::updater
