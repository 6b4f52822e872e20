/*
 * Applies the https rule to endpoint lists from each source: the compiled-in list passes as given,
 * a caller's list is checked under the settings' allowance, and the build endpoint and
 * settings-file entries must be https regardless of any allowance.
 */
#include "updater/endpoint_policy.h"

namespace korvel::updater {
namespace {

// The URL `text` names when it is one that keeps the https rule without
// exception.
std::optional<Url> https_url(std::string_view text) {
    auto url = Url::parse(text);
    // Passing false ignores any allowance of insecure transport, so only https URLs come through.
    if (!url || !meets_https_rule(*url, false)) return std::nullopt;
    return std::move(*url);
}

}  // namespace

bool meets_https_rule(const Url& url, bool insecure_transport_allowed) {
    return insecure_transport_allowed || url.scheme() == "https";
}

Status require_secure_endpoints(const std::vector<Url>& endpoints, bool insecure_allowed) {
    for (const Url& url : endpoints)
        if (!meets_https_rule(url, insecure_allowed))
            return Failure{FailureClass::Other, std::string(kInsecureEndpointMessage)};
    return {};
}

Result<std::vector<Url>> endpoints_to_ask(const UpdaterSettings& settings, std::optional<std::vector<Url>> given) {
    // Without a caller's list, the compiled-in endpoints are returned unchecked here.
    if (!given) return settings.endpoints;
    if (auto secure = require_secure_endpoints(*given, settings.dangerous_insecure_transport_protocol); !secure)
        return secure.failure();
    return std::move(*given);
}

bool is_build_endpoint(std::string_view text) { return https_url(text).has_value(); }

std::optional<std::vector<Url>> settings_file_endpoints(const std::optional<std::vector<std::string>>& texts) {
    // An absent or empty list gives nothing, so the compiled-in endpoints stay in force.
    if (!texts || texts->empty()) return std::nullopt;
    std::vector<Url> endpoints;
    for (const auto& text : *texts) {
        auto url = https_url(text);
        // One bad entry drops the whole list rather than only that entry.
        if (!url) return std::nullopt;
        endpoints.push_back(std::move(*url));
    }
    return endpoints;
}

Result<std::vector<Url>> given_endpoints(const std::vector<std::string>& texts) {
    std::vector<Url> endpoints;
    for (const auto& text : texts) {
        auto url = Url::parse(text);
        if (!url) return url.failure();
        endpoints.push_back(std::move(*url));
    }
    return endpoints;
}

TransportSettings package_transport(TransportSettings endpoint_transport) {
    // Only the insecure-transport flag changes; timeouts, proxy and certificate settings stay
    // those of the endpoints.
    endpoint_transport.allow_insecure_transport = true;
    return endpoint_transport;
}

}  // namespace korvel::updater
