// The release manifest an endpoint serves, and the updater section of the
// configuration: whatever the bytes, reading them either succeeds or fails
// with the updater's own error, and what was read survives being written out
// and read again.
#include "fuzz_target.h"

#include "json/strict_json.h"
#include "updater/error.h"
#include "updater/manifest.h"
#include "updater/release_date.h"
#include "updater/semver.h"
#include "updater/settings.h"
#include "updater/url.h"

#include <algorithm>
#include <vector>

using namespace korvel;

namespace {

void check_url_is_stable(const updater::Url& url) {
    const auto again = updater::Url::parse(url.str());
    KORVEL_FUZZ_CHECK(again.ok() && *again == url);
    KORVEL_FUZZ_CHECK(again->scheme() == url.scheme() && again->host() == url.host());
}

// The outcome of reading a manifest: its canonical version, or the error.
std::string outcome_of(const nlohmann::json& value) {
    const auto manifest = updater::read_manifest(value);
    return manifest ? "read " + manifest->version.to_string() : "error " + manifest.failure().text;
}

void check_manifest(const nlohmann::json& value, std::string_view text) {
    // Reading only the parts the manifest uses changes nothing.
    const auto used = json::read_strict(text, updater::used_by_manifest);
    KORVEL_FUZZ_CHECK(used.value.has_value());
    KORVEL_FUZZ_CHECK(outcome_of(*used.value) == outcome_of(value));

    const auto read = updater::read_manifest(value);
    if (!read) return;
    const updater::ReleaseManifest& manifest = *read;
    const auto version = updater::SemVer::parse(manifest.version.to_string());
    KORVEL_FUZZ_CHECK(version.ok() && *version == manifest.version);
    if (manifest.pub_date) {
        const auto again = updater::ReleaseDate::parse(manifest.pub_date->to_string());
        KORVEL_FUZZ_CHECK(again.ok() && *again == *manifest.pub_date);
    }
    if (manifest.platforms) {
        for (const auto& [key, entry] : *manifest.platforms) check_url_is_stable(entry.url);
    } else {
        KORVEL_FUZZ_CHECK(manifest.url && manifest.signature);
    }
    if (manifest.url) check_url_is_stable(*manifest.url);
}

void check_settings(std::string_view text) {
    const auto settings = updater::parse_updater_settings(text);
    if (!settings) return;
    for (const auto& endpoint : settings->endpoints) {
        check_url_is_stable(endpoint);
        if (!settings->dangerous_insecure_transport_protocol) KORVEL_FUZZ_CHECK(endpoint.scheme() == "https");
    }
}

// Text that is not JSON still makes a good URL or date.
void check_loose_text(std::string_view text) {
    if (const auto url = updater::Url::parse(text)) check_url_is_stable(*url);
    if (const auto date = updater::ReleaseDate::parse(text)) {
        const auto again = updater::ReleaseDate::parse(date->to_string());
        KORVEL_FUZZ_CHECK(again.ok() && *again == *date);
    }
}

// How deep a value nests, found without recursion.
std::size_t depth_of(const nlohmann::json& root) {
    std::size_t deepest = 0;
    std::vector<std::pair<const nlohmann::json*, std::size_t>> open{{&root, 0}};
    while (!open.empty()) {
        const auto [value, depth] = open.back();
        open.pop_back();
        if (!value->is_structured()) continue;
        deepest = std::max(deepest, depth + 1);
        for (const auto& inner : *value) open.emplace_back(&inner, depth + 1);
    }
    return deepest;
}

}  // namespace

KORVEL_FUZZ_TARGET(manifest) {
    const auto text = fuzz::as_text(data, size);
    auto read = json::read_strict(text);
    if (!read) {
        KORVEL_FUZZ_CHECK(!read.error.empty());
        check_loose_text(text);
        return 0;
    }
    // What the reader accepts is bounded, so nothing that walks or copies it
    // later can run out of stack, and it was all of the text.
    KORVEL_FUZZ_CHECK(depth_of(*read.value) <= json::kMaxDepth);
    KORVEL_FUZZ_CHECK(text.find('\0') == std::string_view::npos);
    check_manifest(*read.value, text);
    check_settings(text);
    return 0;
}
