// The update check against the configured endpoints and the package download.
// The updater module around it owns the machinery beneath the service:
// settings, URLs and the endpoint policy, manifests, transfers, the acceptance
// of package bytes and the download; it knows neither the service nor a
// window, and uses the installation (package kinds, the package size limit),
// never the reverse. Its public functions return results; UpdaterError
// (error.h) stays inside it.
#pragma once

#include "install/package_format.h"
#include "updater/error.h"
#include "updater/manifest.h"
#include "updater/offer.h"
#include "updater/package_digest.h"
#include "install/package_kind.h"
#include "updater/semver.h"
#include "updater/settings.h"
#include "updater/url_template.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel::updater {

// A package larger than this is refused while it downloads.
using install::kMaxPackageBytes;
// A manifest body larger than this is a manifest error for that endpoint.
inline constexpr std::size_t kMaxManifestBytes = 4 * 1024 * 1024;

// Decides whether a release is offered: (running version, release) -> offer it.
using VersionComparator = std::function<bool(const SemVer& current, const ReleaseManifest& release)>;

// What a caller may set beyond the settings; every member is optional.
struct UpdaterOverrides {
    // Replaces the configured endpoints; the https rule of the settings applies.
    std::optional<std::vector<Url>> endpoints;
    std::optional<std::chrono::milliseconds> timeout;
    Headers headers;
    std::optional<std::string> proxy;
    bool no_proxy = false;
    // Replaces the operating-system name in URLs and is the only platform key
    // looked up in a static manifest.
    std::optional<std::string> target;
    // The file an installation replaces (the AppImage path when the process was
    // started with APPIMAGE set); default: the running executable.
    std::optional<std::filesystem::path> executable_path;
    // Replaces the version rule. Without one, VersionRule (version_rule.h)
    // with the settings' `allowDowngrades` decides.
    VersionComparator version_comparator;
};

class Updater {
public:
    // Fails with "Updater does not have any endpoints set." (Other) for an
    // empty endpoint list, the https message (Other) for an overriding
    // endpoint, an I/O error (Reachability) when the running executable's path
    // cannot be determined, or the unsupported-OS / unsupported-architecture
    // message (Other).
    static Result<Updater> build(const UpdaterSettings& settings, const SemVer& current_version,
                                 UpdaterOverrides overrides = {});

    // Asks the endpoints in order (blocking). Nothing when no newer release
    // exists (or an endpoint answered 204), otherwise the offer. Fails for
    // every failure listed in the updater's failure table and for HTTP-client,
    // URL and JSON errors; a bad proxy URL or request header ends the check
    // with a "builder error" (Other); any other error is of class Other too.
    Result<std::optional<UpdateOffer>> check() const;

    const std::vector<Url>& endpoints() const { return endpoints_; }
    const std::string& target() const { return target_; }
    const std::string& arch() const { return arch_; }
    // The platform keys tried in a static manifest, in order.
    std::vector<std::string> platform_keys() const;

private:
    Updater() = default;
    // build(), reporting its failures as UpdaterError.
    static Updater build_or_throw(const UpdaterSettings& settings, const SemVer& current_version,
                                  UpdaterOverrides overrides);
    // check(), but letting errors from outside the component pass.
    Result<std::optional<UpdateOffer>> offer() const;
    // The release manifest of the first endpoint that gives a valid one;
    // nothing when an endpoint answered 204.
    Result<std::optional<ReleaseManifest>> latest_release(const Headers& headers, const TemplateValues& values) const;
    // The package of an offered release: the dynamic shape's, or the entry of
    // the first platform key present.
    Result<PlatformEntry> choose_package(const ReleaseManifest& release) const;

    UpdaterSettings settings_;
    std::vector<Url> endpoints_;
    SemVer current_version_;
    std::string target_;
    bool custom_target_ = false;
    std::string arch_;
    PackageKind package_kind_ = PackageKind::Unknown;
    TransportSettings transport_;
    std::filesystem::path executable_path_;
    VersionComparator version_comparator_;
};

// Called when a body begins and after every received chunk with the bytes
// received so far and the total length when the response announced a valid
// Content-Length. `received` starts again at 0 when the server sends the whole
// package again.
using ChunkCallback = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total_length)>;
// Called once after the last chunk, before the bytes of a whole download are
// checked (after the checks for a package assembled from changed blocks).
using FinishCallback = std::function<void()>;

// Downloads the offer's package (blocking), hashing it as it arrives, and
// returns it with its digest only after accept_package() accepted it. For an
// AppImage it first tries to assemble the package from the installed
// application file and the blocks that changed (download_changed_blocks());
// any failure there falls back to the whole download described here, and the
// chunk callback then starts again at 0 with the whole package's length. With a
// timeout in the offer, the request is bounded by connecting and by progress
// (at least 1 KiB per timeout) rather than as a whole. A body that breaks
// after some bytes is asked for again, a few times with growing pauses, from
// where it broke ("Range" with "If-Range"); a 206 that continues there is
// appended, a 200 starts the package afresh. Fails with "`Download
// request failed with status: 404 Not Found`" and the like (Reachability) for
// a status outside 200-299, HTTP-client errors (Reachability for connection
// failures, timeouts and stalls, Other otherwise), an Other error as soon as
// the body exceeds kMaxPackageBytes or when a 206 does not continue where the
// bytes end, and every acceptance error.
Result<HashedPackage> download_package(const UpdateOffer& offer, const ChunkCallback& on_chunk,
                                       const FinishCallback& on_finish);

}  // namespace korvel::updater
