#include "updater/endpoint_policy.h"

#include "updater/error.h"

namespace korvel::updater {
namespace {

// The URL `text` names when it is one that keeps the https rule without
// exception.
std::optional<Url> https_url(std::string_view text) {
    try {
        auto url = Url::parse(text);
        if (meets_https_rule(url, false)) return url;
    } catch (const UpdaterError&) {
    }
    return std::nullopt;
}

}  // namespace

bool meets_https_rule(const Url& url, bool insecure_transport_allowed) {
    return insecure_transport_allowed || url.scheme() == "https";
}

void require_secure_endpoints(const std::vector<Url>& endpoints, bool insecure_allowed) {
    for (const Url& url : endpoints)
        if (!meets_https_rule(url, insecure_allowed))
            throw UpdaterError(FailureClass::Other, std::string(kInsecureEndpointMessage));
}

std::vector<Url> endpoints_to_ask(const UpdaterSettings& settings, std::optional<std::vector<Url>> given) {
    if (!given) return settings.endpoints;
    require_secure_endpoints(*given, settings.dangerous_insecure_transport_protocol);
    return std::move(*given);
}

bool is_build_endpoint(std::string_view text) { return https_url(text).has_value(); }

std::optional<std::vector<Url>> settings_file_endpoints(const std::optional<std::vector<std::string>>& texts) {
    if (!texts || texts->empty()) return std::nullopt;
    std::vector<Url> endpoints;
    for (const auto& text : *texts) {
        auto url = https_url(text);
        if (!url) return std::nullopt;
        endpoints.push_back(std::move(*url));
    }
    return endpoints;
}

Result<std::vector<Url>> given_endpoints(const std::vector<std::string>& texts) {
    std::vector<Url> endpoints;
    try {
        for (const auto& text : texts) endpoints.push_back(Url::parse(text));
    } catch (const UpdaterError& error) {
        return error.failure();
    }
    return endpoints;
}

TransportSettings package_transport(TransportSettings endpoint_transport) {
    endpoint_transport.allow_insecure_transport = true;
    return endpoint_transport;
}

}  // namespace korvel::updater
