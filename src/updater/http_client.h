// The HTTP client under the update check and the package download (libcurl).
#pragma once

#include "updater/content_range.h"
#include "updater/error.h"
#include "updater/offer.h"
#include "updater/url.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace korvel::updater {

// The product token every request sends as User-Agent (name/version).
std::string user_agent();

struct ResponseHead {
    long status = 0;
    std::optional<std::uint64_t> content_length;  // when Content-Length is a whole number
    std::optional<std::string> etag;              // a strong ETag only; weak ones cannot validate a range
    std::optional<std::string> last_modified;
    std::optional<ContentRange> content_range;    // when present and well formed
    std::optional<std::string> content_type;
};

// Bounds a request by its progress instead of as a whole: the transport's
// timeout bounds connecting, fewer than `min_bytes` body bytes in any
// `window` end the request as a timeout, and `cap` bounds it as a whole.
struct ProgressBound {
    std::chrono::milliseconds window;
    std::uint64_t min_bytes = 0;
    std::chrono::milliseconds cap;
};

// The outcome of one GET. `head` is set once the final response (after
// redirects) began; `error` when the transfer failed, before or after that.
struct HttpOutcome {
    std::optional<ResponseHead> head;
    std::optional<Failure> error;
};

class HttpClient {
public:
    // Applies the certificate flags, the timeout and the proxy rules; the trust
    // store is the one find_trust_store() names (trust_store.h). Fails (Other,
    // "builder error: ...") for a bad proxy URL or a request header whose name
    // or value could break the request.
    static Result<HttpClient> create(const TransportSettings& transport);

    // Sends GET with `headers` (User-Agent is set here), following at most 10
    // redirects. Unless the transport allows plain http, the URL and every
    // redirect must be https. `on_head` runs once when the final response's
    // head is complete, before its body, and says whether to read the body;
    // `on_chunk` receives the body piece by piece and may stop the transfer by
    // returning false. Stopping is not an error. A response head over 100 KiB
    // fails the request. Exceptions thrown by the callbacks pass through.
    // Without `progress` the transport's timeout bounds the request as a whole.
    HttpOutcome get(const Url& url, const Headers& headers, const std::function<bool(const ResponseHead&)>& on_head,
                    const std::function<bool(std::span<const std::uint8_t>)>& on_chunk,
                    const std::optional<ProgressBound>& progress = std::nullopt) const;

private:
    explicit HttpClient(const TransportSettings& transport) : transport_(transport) {}

    TransportSettings transport_;
};

}  // namespace korvel::updater
