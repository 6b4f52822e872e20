/*
 * Turns an already parsed JSON release manifest into a ReleaseManifest. read_or_throw reports each
 * problem by throwing UpdaterError, and read_manifest turns that into a failed Result. The
 * version, notes, pub_date and top-level url/signature are read first. Then either every
 * `platforms` entry goes through read_platform_entry, or, when `platforms` is absent or null, the
 * top-level url and signature must both be set. used_by_manifest names the same member paths that
 * read_or_throw reads, so a member added to one must be added to the other.
 */
#include "updater/manifest.h"

#include "updater/error.h"
#include "updater/json_fields.h"

namespace korvel::updater {
namespace {

PlatformEntry read_platform_entry(const std::string& key, const nlohmann::json& value) {
    // This qualified name is used only for the entry's own type error; a missing url or signature
    // inside it is reported by the bare member name.
    const std::string member = "platforms." + key;
    if (!value.is_object()) json_fields::invalid_type(member, value, "a platform entry object");
    // With nullable false, a null url is a type error rather than being treated as absent.
    const auto url = json_fields::optional_string(value, "url", false);
    if (!url) json_fields::missing("url");
    const auto signature = json_fields::optional_string(value, "signature", false);
    if (!signature) json_fields::missing("signature");
    // A URL that fails to parse throws here, so one broken entry fails the whole manifest.
    return {value_or_throw(Url::parse(*url)), *signature};
}

// A path step without a name never matches any of the names.
bool is_one_of(const std::optional<std::string>& name, std::initializer_list<std::string_view> names) {
    if (!name) return false;
    for (auto candidate : names)
        if (*name == candidate) return true;
    return false;
}

}  // namespace

bool used_by_manifest(const json::ValuePath& path) {
    if (path.size() == 1) return is_one_of(path[0], {"version", "name", "notes", "pub_date", "platforms", "url", "signature"});
    // Deeper paths are kept only beneath a named `platforms` entry. ["platforms","linux"] and
    // ["platforms","linux","url"] are kept; ["platforms","linux","size"] is not.
    if (!is_one_of(path[0], {"platforms"}) || !path[1]) return false;
    return path.size() == 2 || (path.size() == 3 && is_one_of(path[2], {"url", "signature"}));
}

namespace {

ReleaseManifest read_or_throw(const nlohmann::json& value) {
    if (!value.is_object()) json_fields::invalid_type("release", value, "a release manifest object");

    // `name` is another spelling of `version`; both at once is a duplicate.
    const bool has_version = value.contains("version");
    const bool has_name = value.contains("name");
    // Both members present is refused even when they hold the same text.
    if (has_version && has_name) throw UpdaterError(FailureClass::Other, "duplicate field `version`");
    if (!has_version && !has_name) json_fields::missing("version");
    // Here exactly one of the two is present, so `at` finds it.
    const nlohmann::json& version = value.at(has_version ? "version" : "name");
    if (!version.is_string()) json_fields::invalid_type("version", version, "a string");

    ReleaseManifest manifest;
    manifest.version = value_or_throw(SemVer::parse(version.get<std::string>()));
    manifest.notes = json_fields::optional_string(value, "notes", true);
    // A null or absent pub_date leaves the field empty; a present one must parse.
    if (const auto date = json_fields::optional_string(value, "pub_date", true)) manifest.pub_date = value_or_throw(ReleaseDate::parse(*date));

    // The top-level pair is read in both shapes, so a broken one is refused
    // even when `platforms` makes it unused.
    if (const auto url = json_fields::optional_string(value, "url", true)) manifest.url = value_or_throw(Url::parse(*url));
    manifest.signature = json_fields::optional_string(value, "signature", true);

    // A null `platforms` counts as absent and selects the dynamic shape.
    if (const auto it = value.find("platforms"); it != value.end() && !it->is_null()) {
        if (!it->is_object()) json_fields::invalid_type("platforms", *it, "an object or null");
        std::map<std::string, PlatformEntry> platforms;
        // A JSON object holds each key once, so emplace never drops an entry. An empty object
        // gives an empty map and still selects the static shape, with no top-level url needed.
        for (const auto& [key, entry] : it->items()) platforms.emplace(key, read_platform_entry(key, entry));
        manifest.platforms = std::move(platforms);
    } else {
        // The url is checked before the signature, so a manifest lacking both reports the url.
        if (!manifest.url) throw UpdaterError(FailureClass::Other, "the `url` field was not set on the updater response");
        if (!manifest.signature)
            throw UpdaterError(FailureClass::Other, "the `signature` field was not set on the updater response");
    }
    return manifest;
}

}  // namespace

Result<ReleaseManifest> read_manifest(const nlohmann::json& value) {
    // Whatever read_or_throw throws becomes the failure carried by the returned Result.
    return result_of([&] { return read_or_throw(value); });
}

}  // namespace korvel::updater
