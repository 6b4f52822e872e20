// The updater section of the compiled-in configuration (plugins -> updater).
#pragma once

#include "result/result.h"
#include "updater/offer.h"
#include "updater/url.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvel::updater {

struct UpdaterSettings {
    std::vector<Url> endpoints;   // tried in this order
    std::string pubkey;           // base64 of a minisign public-key file
    bool dangerous_insecure_transport_protocol = false;
    bool dangerous_accept_invalid_certs = false;
    bool dangerous_accept_invalid_hostnames = false;
    bool require_signed_version = false;
    bool allow_downgrades = false;
    // Not part of the configuration: the default pacing, which tests shorten.
    DownloadPacing download_pacing;
};

// Reads the section from its JSON text (an object). Each boolean key is also
// accepted in kebab case ("allow-downgrades"); giving both spellings is a
// duplicate. Unknown keys (such as "windows") are ignored. Fails (class Other)
// with the JSON reader's message for syntax errors, duplicates, wrong types and
// a missing `pubkey`; the URL parser's message for a bad endpoint;
// kInsecureEndpointMessage (endpoint_policy.h) for an endpoint that breaks the
// https rule.
Result<UpdaterSettings> parse_updater_settings(std::string_view json_text);

}  // namespace korvel::updater
