#include "updater/acceptance.h"
#include "updater/delta_download.h"
#include "updater/endpoint_policy.h"
#include "updater/http_client.h"
#include "updater/http_status.h"
#include "updater/package_buffer.h"
#include "updater/receiving_hasher.h"
#include "updater/updater.h"

#include <strings.h>

#include <thread>

namespace korvel::updater {
namespace {

using Clock = std::chrono::steady_clock;

// A package request is bounded by its progress, not its size: the offer's
// timeout bounds connecting, and fewer than 1 KiB within a window of the same
// length ends it as a timeout. A slow but steady download finishes, within
// the pacing's cap on the whole download, all its requests together.
constexpr std::uint64_t kMinBytesPerWindow = 1024;

std::optional<ProgressBound> progress_bound(const TransportSettings& transport, std::chrono::milliseconds left) {
    if (!transport.timeout) return std::nullopt;
    return ProgressBound{*transport.timeout, kMinBytesPerWindow, left};
}

std::chrono::milliseconds time_left(Clock::time_point give_up_at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(give_up_at - Clock::now());
}

UpdaterError download_too_long(const UpdateOffer& offer) {
    return UpdaterError(FailureClass::Reachability,
                        "error reading the response body from url (" + offer.download_url.str() +
                            "): operation timed out: the download took longer than " +
                            std::to_string(offer.transport.pacing.whole_download_cap.count()) + " ms");
}

Headers request_headers(const UpdateOffer& offer) {
    Headers headers = offer.transport.headers;
    bool has_accept = false;
    for (const auto& [name, value] : headers) has_accept = has_accept || strcasecmp(name.c_str(), "Accept") == 0;
    if (!has_accept) headers.emplace_back("Accept", "application/octet-stream");
    return headers;
}

// The package as it arrives, over one or more requests: the bytes, their
// digest so far, and what is needed to ask for the rest.
class Reception {
public:
    explicit Reception(const ChunkCallback& on_chunk) : on_chunk_(on_chunk) {}

    // The headers of the next request: a range from where the bytes end, valid
    // only while the package is the one that began (If-Range), when the first
    // answer named a validator.
    Headers next_request(const Headers& base) {
        Headers headers = base;
        asked_from_.reset();
        if (!bytes_.empty() && validator_) {
            asked_from_ = bytes_.size();
            headers.emplace_back("Range", "bytes=" + std::to_string(bytes_.size()) + "-");
            headers.emplace_back("If-Range", *validator_);
        }
        return headers;
    }

    // The head of an answer with a 2xx status; false ends the request.
    bool begin(const ResponseHead& head) {
        if (head.status == 206 && asked_from_) {
            const auto& range = head.content_range;
            if (!range || range->first != *asked_from_ || (range->complete && total_ && *range->complete != *total_)) {
                unusable_range_ = true;
                return false;
            }
            return true;  // the rest follows on from the bytes held
        }
        // The whole package from its first byte: no range was asked, the
        // server ignores ranges, or the package changed since it began.
        hasher_.reset(bytes_);
        total_ = head.content_length;
        validator_ = head.etag ? head.etag : head.last_modified;
        if (total_ && *total_ > kMaxPackageBytes) {
            too_large_ = true;
            return false;
        }
        if (total_) reserve_package_buffer(bytes_, *total_);
        if (on_chunk_) on_chunk_(0, total_);
        return true;
    }

    bool receive(std::span<const std::uint8_t> chunk) {
        if (bytes_.size() + chunk.size() > kMaxPackageBytes) {
            too_large_ = true;
            return false;
        }
        hasher_.append(bytes_, chunk);
        if (on_chunk_) on_chunk_(bytes_.size(), total_);
        return true;
    }

    std::size_t size() const { return bytes_.size(); }

    // A body cut short whose length was never announced (a chunked body that
    // lost only its last, empty chunk) may hold the whole package: its
    // signature tells.
    bool complete_by_signature(const UpdateOffer& offer) const {
        if (total_ || bytes_.empty()) return false;
        return accept_package(AcceptanceInput{offer.pubkey, offer.signature, offer.version, offer.require_signed_version},
                              std::span<const std::uint8_t>(bytes_))
            .ok();
    }
    bool too_large() const { return too_large_; }
    bool unusable_range() const { return unusable_range_; }

    HashedPackage finish() {
        const Blake2bDigest digest = hasher_.finish();
        return {std::move(bytes_), digest};
    }

private:
    const ChunkCallback& on_chunk_;
    std::vector<std::uint8_t> bytes_;
    ReceivingHasher hasher_;
    std::optional<std::uint64_t> total_;
    std::optional<std::string> validator_;  // the first answer's ETag, else its Last-Modified
    std::optional<std::uint64_t> asked_from_;
    bool too_large_ = false;
    bool unusable_range_ = false;
};

}  // namespace

namespace {

HashedPackage download_or_throw(const UpdateOffer& offer, const ChunkCallback& on_chunk, const FinishCallback& on_finish) {
    const Headers headers = request_headers(offer);
    const HttpClient client = value_or_throw(HttpClient::create(package_transport(offer.transport)));
    const auto& pauses = offer.transport.pacing.resume_pauses;
    const Clock::time_point give_up_at = Clock::now() + offer.transport.pacing.whole_download_cap;

    // An AppImage takes what the installed one already holds and downloads
    // only the changed blocks; whatever goes wrong there, the whole package
    // follows, once, within what is left of the download's time.
    if (offer.package_kind == PackageKind::AppImage) {
        if (auto assembled = download_changed_blocks(offer, client, headers,
                                                     progress_bound(offer.transport, time_left(give_up_at)), on_chunk)) {
            if (on_finish) on_finish();
            return std::move(*assembled);
        }
    }

    Reception reception(on_chunk);

    for (std::size_t resumed = 0;; ++resumed) {
        if (time_left(give_up_at).count() <= 0) throw download_too_long(offer);
        std::optional<long> refused_status;
        const HttpOutcome outcome = client.get(
            offer.download_url, reception.next_request(headers),
            [&](const ResponseHead& head) {
                if (head.status < 200 || head.status > 299) {
                    refused_status = head.status;
                    return false;
                }
                return reception.begin(head);
            },
            [&](std::span<const std::uint8_t> chunk) { return reception.receive(chunk); },
            progress_bound(offer.transport, time_left(give_up_at)));

        // The status received decides, whatever became of the body after it.
        if (refused_status)
            throw UpdaterError(FailureClass::Reachability,
                               "`Download request failed with status: " + status_text(*refused_status) + "`");
        if (reception.too_large())
            throw UpdaterError(FailureClass::Other,
                               "the update package is larger than " + std::to_string(kMaxPackageBytes) + " bytes");
        if (reception.unusable_range())
            throw UpdaterError(FailureClass::Other, "error reading the response body from url (" +
                                                        offer.download_url.str() +
                                                        "): the answer does not continue the package where it broke");
        if (!outcome.error) break;
        // Only a body that broke after some bytes is asked for again; a
        // download that holds nothing ends as it is.
        if (reception.size() == 0) throw UpdaterError(*outcome.error);
        if (reception.complete_by_signature(offer)) break;
        if (resumed == pauses.size()) throw UpdaterError(*outcome.error);
        if (time_left(give_up_at) <= pauses[resumed]) throw download_too_long(offer);
        std::this_thread::sleep_for(pauses[resumed]);
    }

    if (on_finish) on_finish();
    HashedPackage package = reception.finish();
    value_or_throw(accept_package(offer, package));
    return package;
}

}  // namespace

Result<HashedPackage> download_package(const UpdateOffer& offer, const ChunkCallback& on_chunk,
                                       const FinishCallback& on_finish) {
    return result_of([&] { return download_or_throw(offer, on_chunk, on_finish); });
}

}  // namespace korvel::updater
