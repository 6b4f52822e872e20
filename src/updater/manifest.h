// The release manifest an update endpoint serves.
#pragma once

#include "json/strict_json.h"
#include "updater/release_date.h"
#include "updater/semver.h"
#include "updater/url.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>

namespace korvel::updater {

struct PlatformEntry {
    Url url;
    std::string signature;
};

struct ReleaseManifest {
    SemVer version;  // `version` or its alias `name`, leading "v"s removed
    std::optional<std::string> notes;
    std::optional<ReleaseDate> pub_date;
    // Static shape: `platforms` present. Dynamic shape: absent, and the
    // top-level pair below describes the one package.
    std::optional<std::map<std::string, PlatformEntry>> platforms;
    std::optional<Url> url;
    std::optional<std::string> signature;
};

// Reads a manifest from an already parsed JSON value (duplicates were refused
// by the strict reader). Fails (class Other) for a wrong type, a
// missing member, an invalid version, URL or `pub_date`, a broken platform
// entry, and in the dynamic shape "the `url` field was not set on the updater
// response" / "the `signature` field was not set on the updater response".
Result<ReleaseManifest> read_manifest(const nlohmann::json& value);

// Whether read_manifest looks at the value at `path`, so that a manifest is
// read without keeping what it ignores: the top-level members above, the
// entries of `platforms` and their `url` and `signature`.
bool used_by_manifest(const json::ValuePath& path);

}  // namespace korvel::updater
