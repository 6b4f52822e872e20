// What an update check hands on to the download, acceptance and installation.
#pragma once

#include "install/package_kind.h"
#include "updater/release_date.h"
#include "updater/url.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel::updater {

using Headers = std::vector<std::pair<std::string, std::string>>;
using install::PackageKind;

// How a package download takes its time, over all its requests together.
struct DownloadPacing {
    // The pauses before a package request that broke after some bytes is
    // taken up again, one per resumption (so at most this many).
    std::vector<std::chrono::milliseconds> resume_pauses{std::chrono::milliseconds(500), std::chrono::milliseconds(1000),
                                                         std::chrono::milliseconds(2000), std::chrono::milliseconds(4000)};
    // Bounds the whole download, its requests and pauses together.
    std::chrono::milliseconds whole_download_cap = std::chrono::hours(2);
};

// How requests are sent; set when the updater is built and carried by the offer
// to the package download.
struct TransportSettings {
    Headers headers;                                 // extra request headers
    // Bounds the check request as a whole; for the package request it bounds
    // connecting and the window in which at least 1 KiB must arrive.
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::string> proxy;                // proxy URL for every request
    bool no_proxy = false;                           // no proxy at all; wins over `proxy`
    bool accept_invalid_certs = false;
    bool accept_invalid_hostnames = false;
    // The endpoints' requests and their redirects may use plain http (the
    // package request may always: its bytes are fixed by the signature).
    bool allow_insecure_transport = false;
    DownloadPacing pacing;
};

// Only what the download and the installation use, all of it flat: the
// manifest itself is not kept.
struct UpdateOffer {
    std::string version;          // canonical text of the release version ("1.4.0")
    std::string current_version;  // the running version as text
    std::optional<ReleaseDate> date;
    std::optional<std::string> notes;
    Url download_url;
    std::string signature;        // base64 text of the minisign signature file

    TransportSettings transport;
    std::filesystem::path executable_path;  // the file an installation replaces
    PackageKind package_kind = PackageKind::Unknown;  // how the running application was packaged
    std::string pubkey;
    bool require_signed_version = false;
};

}  // namespace korvel::updater
