#include "updater/acceptance.h"
#include "updater/http_client.h"
#include "updater/http_status.h"
#include "updater/package_buffer.h"
#include "updater/updater.h"

#include <strings.h>

namespace korvel::updater {

std::vector<std::uint8_t> download_package(const UpdateOffer& offer, const ChunkCallback& on_chunk,
                                           const FinishCallback& on_finish) {
    Headers headers = offer.transport.headers;
    bool has_accept = false;
    for (const auto& [name, value] : headers) has_accept = has_accept || strcasecmp(name.c_str(), "Accept") == 0;
    if (!has_accept) headers.emplace_back("Accept", "application/octet-stream");

    const HttpClient client(offer.transport);
    std::vector<std::uint8_t> package;
    std::optional<std::uint64_t> total;
    std::optional<long> refused_status;
    bool too_large = false;

    const HttpOutcome outcome = client.get(
        offer.download_url, headers,
        [&](const ResponseHead& head) {
            if (head.status < 200 || head.status > 299) {
                refused_status = head.status;
                return false;
            }
            total = head.content_length;
            if (total && *total > kMaxPackageBytes) {
                too_large = true;
                return false;
            }
            if (total) reserve_package_buffer(package, *total);
            return true;
        },
        [&](std::span<const std::uint8_t> chunk) {
            if (package.size() + chunk.size() > kMaxPackageBytes) {
                too_large = true;
                return false;
            }
            package.insert(package.end(), chunk.begin(), chunk.end());
            if (on_chunk) on_chunk(chunk.size(), total);
            return true;
        });

    // The status received decides, whatever became of the body after it.
    if (refused_status)
        throw UpdaterError(FailureClass::Reachability,
                           "`Download request failed with status: " + status_text(*refused_status) + "`");
    if (outcome.error) throw *outcome.error;
    if (too_large)
        throw UpdaterError(FailureClass::Other,
                           "the update package is larger than " + std::to_string(kMaxPackageBytes) + " bytes");
    if (on_finish) on_finish();
    accept_package(offer, package);
    return package;
}

}  // namespace korvel::updater
