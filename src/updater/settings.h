// The updater section of the compiled-in configuration (plugins -> updater).
#pragma once

#include "updater/url.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvel::updater {

inline constexpr std::string_view kInsecureEndpointMessage =
    "The configured updater endpoint must use a secure protocol like `https`.";

struct UpdaterSettings {
    std::vector<Url> endpoints;   // tried in this order
    std::string pubkey;           // base64 of a minisign public-key file
    bool dangerous_insecure_transport_protocol = false;
    bool dangerous_accept_invalid_certs = false;
    bool dangerous_accept_invalid_hostnames = false;
    bool require_signed_version = false;
    bool allow_downgrades = false;
};

// Reads the section from its JSON text (an object). Each boolean key is also
// accepted in kebab case ("allow-downgrades"); giving both spellings is a
// duplicate. Unknown keys (such as "windows") are ignored. Throws UpdaterError
// (class Other): the JSON reader's message for syntax errors, duplicates, wrong
// types and a missing `pubkey`; the URL parser's message for a bad endpoint;
// kInsecureEndpointMessage for a non-https endpoint unless
// dangerousInsecureTransportProtocol is true.
UpdaterSettings parse_updater_settings(std::string_view json_text);

// The https rule on its own, for endpoint lists given by a caller: throws
// UpdaterError(Other, kInsecureEndpointMessage) when a URL's scheme is not
// exactly "https" and insecure transport is not allowed.
void require_secure_endpoints(const std::vector<Url>& endpoints, bool insecure_allowed);

}  // namespace korvel::updater
