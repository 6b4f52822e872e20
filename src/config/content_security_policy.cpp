/*
 * Starts from a copy of the configured policy, adds the hash rows of the requested page, and joins
 * every directive into one header string.
 */
#include "config/content_security_policy.h"

#include "config/application_config.h"

namespace korvel::config {

std::string content_security_policy_text(const std::map<std::string, std::string>& policy,
                                         std::span<const PagePolicySources> page_sources, std::string_view path) {
    auto directives = policy;
    for (const auto& row : page_sources) {
        if (row.page != path) continue;
        auto directive = directives.find(row.directive);
        if (directive == directives.end()) {
            const auto fallback = directives.find("default-src");
            if (fallback == directives.end()) continue;
            // For example, with only "default-src 'self'", a style-src row seeds style-src with
            // 'self' and then appends its hashes.
            directive = directives.emplace(row.directive, fallback->second).first;
        }
        directive->second += std::string(" ") + row.sources;
    }
    std::string header;
    // std::map yields the directives in key order, so the header lists them alphabetically.
    for (const auto& [directive, sources] : directives) {
        if (!header.empty()) header += "; ";
        header += directive + " " + sources;
    }
    return header;
}

std::string content_security_policy_header(std::string_view path) {
    return content_security_policy_text(application_config().content_security_policy, page_policy_sources(), path);
}

}  // namespace korvel::config
