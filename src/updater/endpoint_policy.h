// The endpoint policy: which update endpoints are asked, and the rule every
// URL the updater asks is held to. Settings, the service, the build's
// configuration generator, the release tool and the HTTP client all ask here.
//
// By where the URL comes from:
//   - the endpoints of the compiled-in updater section: https, unless the
//     section's `dangerousInsecureTransportProtocol` allows plain http;
//   - the endpoint given to the build (KORVEL_UPDATE_ENDPOINT): https,
//     whatever the section says;
//   - the endpoints of "update-settings.json": https always, and all or
//     nothing: one entry that is not an https URL leaves the compiled-in
//     endpoints in force;
//   - the endpoints a caller gives (`korvel-release check --endpoint`): they
//     replace the compiled-in ones under the compiled-in endpoints' rule;
//   - each request to an endpoint, and each of its redirects: the rule of
//     the endpoints;
//   - the package a manifest names, and its redirects: http or https, since
//     the signature fixes its bytes.
#pragma once

#include "result/result.h"
#include "updater/offer.h"
#include "updater/settings.h"
#include "updater/url.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::updater {

inline constexpr std::string_view kInsecureEndpointMessage =
    "The configured updater endpoint must use a secure protocol like `https`.";

// The https rule: a URL is asked only over https, unless insecure transport
// is allowed.
bool meets_https_rule(const Url& url, bool insecure_transport_allowed);

// The https rule for an endpoint list: fails (Other, kInsecureEndpointMessage)
// for the first URL that breaks it.
Status require_secure_endpoints(const std::vector<Url>& endpoints, bool insecure_allowed);

// The endpoints an update check asks, in order: the caller's list when it
// gives one, held to the rule of `settings`, else the compiled-in ones.
// Fails as require_secure_endpoints().
Result<std::vector<Url>> endpoints_to_ask(const UpdaterSettings& settings, std::optional<std::vector<Url>> given);

// Whether `text` may be the endpoint given to the build: an https URL.
bool is_build_endpoint(std::string_view text);

// The endpoints of "update-settings.json" as an override: nothing when there
// are none, or when any entry is not an https URL.
std::optional<std::vector<Url>> settings_file_endpoints(const std::optional<std::vector<std::string>>& texts);

// Endpoint texts a caller gives, read as URLs; fails with the URL parser's
// message for the first that is none. The rule applies where they are asked
// (endpoints_to_ask()).
Result<std::vector<Url>> given_endpoints(const std::vector<std::string>& texts);

// The transport of the package request: that of the endpoints, with http
// allowed.
TransportSettings package_transport(TransportSettings endpoint_transport);

}  // namespace korvel::updater
