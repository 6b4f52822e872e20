/*
 * Builds an Updater from the settings and the caller's overrides, then runs the update check. For
 * each endpoint, the URL template is filled, the manifest is fetched through a fresh HTTP client
 * and the answer is judged; the first release or 204 ends the loop. A release then passes the
 * version comparator or VersionRule, and choose_package picks its package by platform keys. The
 * resulting offer carries the transport settings and the public key onward to the download.
 * Helpers throw UpdaterError, and build and check turn it back into results.
 */
#include "updater/updater.h"

#include "json/strict_json.h"
#include "updater/application_file.h"
#include "updater/endpoint_policy.h"
#include "updater/http_client.h"
#include "updater/url_template.h"
#include "updater/version_rule.h"

#include <cstring>
#include <strings.h>
#include <system_error>

namespace korvel::updater {
namespace {

std::string operating_system() {
#if defined(__linux__)
    return "linux";
#elif defined(__APPLE__)
    return "darwin";
#elif defined(_WIN32)
    return "windows";
#else
    // Chosen at compile time; on any other system, build fails with this message once its
    // endpoints have been checked.
    throw UpdaterError(FailureClass::Other, "Unsupported OS, expected one of `linux`, `darwin` or `windows`.");
#endif
}

std::string architecture() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__i386__)
    return "x86";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__arm__)
    return "arm";
#else
    throw UpdaterError(FailureClass::Other,
                       "Unsupported application architecture, expected one of `x86`, `x86_64`, `arm` or `aarch64`.");
#endif
}

std::filesystem::path running_executable() {
    auto path = application_file(std::nullopt);
    if (!path)
        throw UpdaterError(FailureClass::Reachability, "could not determine the path of the running executable");
    return *path;
}

bool has_header(const Headers& headers, const char* name) {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name) == 0) return true;
    return false;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// Formats keys for the error text, e.g. {"a", "b"} becomes ["a", "b"].
std::string quoted_list(const std::vector<std::string>& keys) {
    std::string out = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i) out += ", ";
        out += "\"" + keys[i] + "\"";
    }
    return out + "]";
}

}  // namespace

Result<Updater> Updater::build(const UpdaterSettings& settings, const SemVer& current_version,
                               UpdaterOverrides overrides) {
    return result_of([&] { return build_or_throw(settings, current_version, std::move(overrides)); });
}
Updater Updater::build_or_throw(const UpdaterSettings& settings, const SemVer& current_version,
                                UpdaterOverrides overrides) {
    Updater u;
    u.settings_ = settings;
    // Endpoints are resolved and checked first, so an https-rule breach or an empty list is
    // reported before the platform checks.
    u.endpoints_ = value_or_throw(endpoints_to_ask(settings, std::move(overrides.endpoints)));
    if (u.endpoints_.empty()) throw UpdaterError(FailureClass::Other, "Updater does not have any endpoints set.");

    const std::string os = operating_system();
    u.arch_ = architecture();
    // Recorded before the default is applied, so a given target, even one equal to the OS name,
    // makes platform_keys use it alone.
    u.custom_target_ = overrides.target.has_value();
    u.target_ = overrides.target.value_or(os);
    u.package_kind_ = install::current_package_kind();
    u.current_version_ = current_version;

    // The dangerous flags come only from the settings, while headers, timeout and proxy come only
    // from the overrides.
    u.transport_.headers = std::move(overrides.headers);
    u.transport_.timeout = overrides.timeout;
    u.transport_.proxy = std::move(overrides.proxy);
    u.transport_.no_proxy = overrides.no_proxy;
    u.transport_.accept_invalid_certs = settings.dangerous_accept_invalid_certs;
    u.transport_.accept_invalid_hostnames = settings.dangerous_accept_invalid_hostnames;
    u.transport_.allow_insecure_transport = settings.dangerous_insecure_transport_protocol;
    u.transport_.pacing = settings.download_pacing;

    // A given path skips the executable lookup, and with it that lookup's Reachability failure.
    u.executable_path_ = overrides.executable_path ? *overrides.executable_path : running_executable();

    if (overrides.version_comparator) {
        u.version_comparator_ = std::move(overrides.version_comparator);
    }
    return u;
}

std::vector<std::string> Updater::platform_keys() const {
    // A custom target is the only key. Otherwise base is, e.g., "linux-x86_64", and when the
    // package kind has an installer name, base plus "-" and that name is tried before base.
    if (custom_target_) return {target_};
    std::vector<std::string> keys;
    const std::string base = target_ + "-" + arch_;
    if (const auto installer = install::installer_name(package_kind_)) keys.push_back(base + "-" + std::string(*installer));
    keys.push_back(base);
    return keys;
}

namespace {

// The manifest body one endpoint answered with.
struct ManifestAnswer {
    HttpOutcome outcome;
    std::string body;
    // Set when either callback stopped the body for its size, which tells that stop apart from
    // other transfer errors.
    bool too_large = false;
};

// Asks `url` for the release manifest, reading at most kMaxManifestBytes of a
// successful answer other than 204.
ManifestAnswer fetch_manifest(const HttpClient& client, const Url& url, const Headers& headers) {
    ManifestAnswer answer;
    answer.outcome = client.get(
        url, headers,
        [&](const ResponseHead& head) {
            // Bodies of non-2xx answers and of 204 are not read; judge_answer decides on the
            // status alone.
            if (!is_success(head.status) || head.status == 204) return false;
            // An announced length over the limit is refused before any byte arrives.
            if (head.content_length && *head.content_length > kMaxManifestBytes) {
                answer.too_large = true;
                return false;
            }
            return true;
        },
        [&](std::span<const std::uint8_t> chunk) {
            // Bytes are counted as they arrive too, since Content-Length can be missing, so the
            // kept body never exceeds kMaxManifestBytes.
            if (answer.body.size() + chunk.size() > kMaxManifestBytes) {
                answer.too_large = true;
                return false;
            }
            answer.body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
            return true;
        });
    return answer;
}

// What the check makes of one endpoint's answer.
struct EndpointVerdict {
    enum class Kind {
        NoUpdate,  // 204: there is nothing newer, the check ends
        Release,   // a valid manifest, the check ends
        Failed,    // the next endpoint is asked; `failure` is the check's unless a later one answers
        Passed,    // the next endpoint is asked; the failure so far stays
    };
    Kind kind = Kind::Passed;
    std::optional<ReleaseManifest> release;
    std::optional<Failure> failure;
};

// The verdict on one answer; a failure here ends the whole check (a body
// that broke after a success status, or one that is not JSON).
Result<EndpointVerdict> judge_answer(const Url& url, const ManifestAnswer& answer) {
    using Kind = EndpointVerdict::Kind;
    const auto& outcome = answer.outcome;
    // A missing response head means the request failed before any status arrived; the transport
    // error becomes the failure so far.
    if (!outcome.head) return EndpointVerdict{Kind::Failed, std::nullopt, outcome.error};  // not sent
    const long status = outcome.head->status;
    if (status == 204) return EndpointVerdict{Kind::NoUpdate, std::nullopt, std::nullopt};
    // A non-success status passes on without replacing an earlier endpoint's failure.
    if (!is_success(status)) return EndpointVerdict{Kind::Passed, std::nullopt, std::nullopt};
    // A success status whose body then broke is returned as a plain failure, which latest_release
    // returns at once.
    if (outcome.error) return *outcome.error;
    if (answer.too_large) {
        return EndpointVerdict{Kind::Failed, std::nullopt,
                               Failure{FailureClass::Other, "the release JSON from " + url.str() + " is larger than " +
                                                                std::to_string(kMaxManifestBytes) + " bytes"}};
    }
    auto read = json::read_strict(answer.body, used_by_manifest);
    if (!read) {
        // A body that is not JSON ends the check; JSON the strict reader
        // refused (a repeated member, too deep) is a manifest error.
        if (read.failure == json::ReadFailure::Syntax)
            return Failure{FailureClass::Other, "error decoding response body: " + read.error};
        return EndpointVerdict{Kind::Failed, std::nullopt, Failure{FailureClass::Other, read.error}};
    }
    // A JSON value that read_manifest rejects only fails this endpoint.
    auto release = read_manifest(*read.value);
    if (!release) return EndpointVerdict{Kind::Failed, std::nullopt, release.failure()};
    return EndpointVerdict{Kind::Release, std::move(*release), std::nullopt};
}

}  // namespace

Result<std::optional<ReleaseManifest>> Updater::latest_release(const Headers& headers,
                                                                const TemplateValues& values) const {
    // Holds the most recent Failed verdict's failure. If A refuses the connection and B answers
    // 404, A's failure is reported; if A answers 404 and B refuses, B's is.
    std::optional<Failure> failure;
    for (const Url& endpoint : endpoints_) {
        const auto url = fill_url_template(endpoint, values);
        // A template or client-creation failure ends the check at once, without trying later
        // endpoints.
        if (!url) return url.failure();
        const auto client = HttpClient::create(transport_);
        if (!client) return client.failure();
        auto verdict = judge_answer(*url, fetch_manifest(*client, *url, headers));
        if (!verdict) return verdict.failure();
        switch (verdict->kind) {
            case EndpointVerdict::Kind::NoUpdate: return std::optional<ReleaseManifest>();
            case EndpointVerdict::Kind::Release: return std::move(verdict->release);
            case EndpointVerdict::Kind::Failed: failure = std::move(verdict->failure); break;
            case EndpointVerdict::Kind::Passed: break;
        }
    }
    if (failure) return *failure;
    // Reached when every endpoint answered with a non-success status other than 204.
    return Failure{FailureClass::Other, "Could not fetch a valid release JSON from the remote"};
}

Result<std::optional<UpdateOffer>> Updater::check() const {
    try {
        // An UpdaterError thrown below carries its own failure; any other standard exception
        // becomes class Other with its text.
        return offer();
    } catch (const UpdaterError& error) {
        return error.failure();
    } catch (const std::exception& error) {  // from outside the component: a failed allocation, say
        return Failure{FailureClass::Other, error.what()};
    }
}

Result<std::optional<UpdateOffer>> Updater::offer() const {
    // Copied, so the Accept added here stays out of transport_, which the offer carries.
    Headers headers = transport_.headers;
    if (!has_header(headers, "Accept")) headers.emplace_back("Accept", "application/json");
    const std::string current_text = current_version_.to_string();
    // Values for the URL template: the current version text, the target, the architecture, and the
    // installer name or "unknown".
    const TemplateValues values{current_text, target_, arch_, install::installer_name(package_kind_).value_or("unknown")};

    const auto release = latest_release(headers, values);
    if (!release) return release.failure();
    if (!*release) return std::optional<UpdateOffer>();
    // A caller's comparator sees the whole manifest. Without one, VersionRule compares the release
    // version to the current one, with the settings' allow_downgrades.
    const auto offered = result_of([&] {
        return version_comparator_ ? version_comparator_(current_version_, **release)
                                   : VersionRule{settings_.allow_downgrades}.offers((*release)->version, current_version_);
    });
    if (!offered) return offered.failure();
    if (!*offered) return std::optional<UpdateOffer>();

    const auto package = choose_package(**release);
    if (!package) return package.failure();
    // The offer carries what the download needs: the transport settings, the file to replace, the
    // package kind, the public key and the signed-version rule.
    return std::optional<UpdateOffer>(UpdateOffer{
        .version = (*release)->version.to_string(),
        .current_version = current_text,
        .date = (*release)->pub_date,
        .notes = (*release)->notes,
        .download_url = package->url,
        .signature = package->signature,
        .transport = transport_,
        .executable_path = executable_path_,
        .package_kind = package_kind_,
        .pubkey = settings_.pubkey,
        .require_signed_version = settings_.require_signed_version,
    });
}

Result<PlatformEntry> Updater::choose_package(const ReleaseManifest& release) const {
    // Without a platforms object the manifest has the dynamic shape, and its top-level url and
    // signature are the package.
    if (!release.platforms) return PlatformEntry{*release.url, *release.signature};
    const std::vector<std::string> keys = platform_keys();
    for (const auto& key : keys)
        if (const auto it = release.platforms->find(key); it != release.platforms->end()) return it->second;
    // A custom target names only itself in the message; otherwise all the fallback keys are
    // listed.
    if (custom_target_)
        return Failure{FailureClass::Other,
                       "the platform `" + target_ + "` was not found in the response `platforms` object"};
    return Failure{FailureClass::Other, "None of the fallback platforms `" + quoted_list(keys) +
                                            "` were found in the response `platforms` object"};
}

}  // namespace korvel::updater
