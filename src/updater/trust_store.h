#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvel::updater {

// Where HTTPS requests find the certificates they trust. SSL_CERT_FILE and
// SSL_CERT_DIR win when set (inspecting proxies, private update servers);
// otherwise the first CA bundle that exists where the common distribution
// families keep theirs, since a libcurl built on one family only knows its
// own place.
struct TrustStore {
    std::optional<std::string> file;
    std::optional<std::string> dir;
};

// The CA bundle places, in the order they are tried.
const std::vector<std::string>& system_ca_bundles();

// The trust store for this process's environment, looking for the system's
// bundles under `root` (tests pass a folder; "" is the real root). Empty when
// there is none at all.
TrustStore find_trust_store(const std::string& root = "");

// Plain words for a request that failed because no trusted certificates exist.
std::string no_trust_store_message();

}  // namespace korvel::updater
