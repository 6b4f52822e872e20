/*
 * Performs one HTTP GET through libcurl and hands the caller the final response head and then its
 * body chunks through the two callbacks given to HttpClient::get. get() builds a Transfer, points
 * libcurl's header, body and progress callbacks at it, and runs curl_easy_perform; read_header
 * feeds header_line, which starts afresh on each status line so redirect heads are discarded,
 * refuses redirects that leave https, and at the final head calls begin() to record it once and
 * ask on_head whether the body is wanted. Exceptions from the caller's callbacks are kept in the
 * Transfer and rethrown after perform returns; otherwise outcome_of turns libcurl's code and the
 * Transfer's flags into an HttpOutcome.
 */
#include "updater/http_client.h"

#include "updater/endpoint_policy.h"
#include "updater/trimmed.h"
#include "updater/trust_store.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>

namespace korvel::updater {
namespace {

using namespace std::string_view_literals;

// Passed to CURLOPT_MAXREDIRS; one redirect beyond it ends the transfer with
// CURLE_TOO_MANY_REDIRECTS, whose message in transfer_error states this count.
constexpr long kMaxRedirects = 10;
// The status line and header fields of one response, together.
constexpr std::size_t kMaxHeadBytes = 102400;
// Shared tail of the messages for a URL or a redirect that breaks the https rule.
constexpr const char* kSecureRule = "must use a secure protocol like `https`";

// curl_global_init must run before any easy handle is made; call_once makes the first get() do it
// even when several threads arrive together.
void ensure_curl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The schemes a proxy URL may have, checked in create() before any request.
bool is_proxy_scheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a" || scheme == "socks5" ||
           scheme == "socks5h";
}

// Byte-wise ASCII case folding, enough for header names and URL schemes.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// A redirect target stays on https when it names that scheme or none (a
// relative reference keeps the scheme of the request, which is https).
bool stays_on_https(std::string_view location) {
    // No colon, a leading colon, or a first character that is not a letter means there is no
    // scheme, so the target is relative; "/next:1" is one such.
    const auto colon = location.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(location[0])))
        return true;
    // A character not allowed in a scheme before the colon also makes the text relative: "a/b:c"
    // stays on https.
    for (char c : location.substr(0, colon))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return true;
    return equals_ignoring_case(location.substr(0, colon), "https");
}

// Watches the body's progress: fewer than `min_bytes` within any `window`
// is a stall. One sample is kept per tenth of a window, so a stall is found
// at most that much late, and never early.
class StallWatch {
public:
    using Clock = std::chrono::steady_clock;

    // The first sample, at 0 bytes, measures the first window from the start of the transfer.
    explicit StallWatch(const ProgressBound& bound) : bound_(bound) { samples_.push_back({Clock::now(), 0}); }

    // Called from libcurl's progress callback with the body bytes so far; true makes the callback
    // end the transfer.
    bool stalled(std::uint64_t received) {
        const auto now = Clock::now();
        // A new sample is kept only a tenth of a window after the last one, so with a 10 s window
        // there is one per second and about eleven are held.
        if (now - samples_.back().at >= bound_.window / 10) samples_.push_back({now, received});
        // Samples are dropped while the next one also lies at or before the window start, so the
        // front is the newest sample that old, or the first one before a window has passed.
        const auto window_start = now - bound_.window;
        while (samples_.size() >= 2 && samples_[1].at <= window_start) samples_.pop_front();
        // A stall needs a whole window behind the front sample with too few bytes since it: window
        // 10 s, min 1000 bytes, front 10.4 s old at 0 bytes and 600 received now is a stall.
        return samples_.front().at <= window_start && received - samples_.front().received < bound_.min_bytes;
    }

private:
    struct Sample {
        Clock::time_point at;
        std::uint64_t received;
    };
    ProgressBound bound_;
    std::deque<Sample> samples_;
};

// State of one transfer, shared with the libcurl callbacks.
struct Transfer {
    // The easy handle, read for the status code when a head completes.
    CURL* curl = nullptr;
    // Points at the caller's functions, which get() holds for the whole transfer.
    const std::function<bool(const ResponseHead&)>* on_head = nullptr;
    const std::function<bool(std::span<const std::uint8_t>)>* on_chunk = nullptr;
    // Taken from the transport; when true, head_complete checks each redirect's target.
    bool https_only = true;
    std::optional<ResponseHead> head;
    bool want_body = true;
    bool stopped = false;  // the caller ended the transfer on purpose
    // An exception from a callback, kept here because it cannot pass through libcurl, and rethrown
    // by get().
    std::exception_ptr failure;

    // The head of the response being received (a redirect's or the final one).
    std::size_t head_bytes = 0;
    std::optional<std::string> location;
    std::optional<std::string> etag;
    std::optional<std::string> last_modified;
    std::optional<ContentRange> content_range;
    std::optional<std::string> content_type;
    bool head_too_large = false;

    std::optional<StallWatch> stall_watch;
    bool stalled = false;
    // The Location of a redirect turned away for leaving https; the error message names it.
    std::optional<std::string> refused_redirect;

    // One line of a response head; false ends the transfer.
    bool header_line(std::string_view line) {
        // A status line starts a new head, so fields of a redirect's head never reach the final
        // one and the size limit counts per head.
        if (line.starts_with("HTTP/")) {
            head_bytes = 0;
            location.reset();
            etag.reset();
            last_modified.reset();
            content_range.reset();
            content_type.reset();
        }
        // The length of each line as received is added, so a head over 102400 bytes ends the
        // transfer.
        head_bytes += line.size();
        if (head_bytes > kMaxHeadBytes) {
            head_too_large = true;
            return false;
        }
        const auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            const auto name = line.substr(0, colon);
            const auto value = trimmed(line.substr(colon + 1), kLineBlanks);
            // An empty Location or Last-Modified is ignored, and an ETag is kept only when it
            // starts with a quote, so a weak W/"…" tag is dropped.
            if (equals_ignoring_case(name, "location") && !value.empty()) location = std::string(value);
            if (equals_ignoring_case(name, "etag") && value.starts_with('"')) etag = std::string(value);
            if (equals_ignoring_case(name, "last-modified") && !value.empty()) last_modified = std::string(value);
            // A later Content-Range field replaces an earlier one in the same head.
            if (equals_ignoring_case(name, "content-range")) content_range = parse_content_range(value);
            if (equals_ignoring_case(name, "content-type")) content_type = std::string(value);
        }
        // The blank line that ends each head triggers head_complete.
        return trimmed(line, kLineBlanks).empty() ? head_complete() : true;
    }

    // A head is complete. An informational one is followed by another; a
    // redirect that libcurl follows must stay on https; any other is the
    // final response's, which the caller learns of before its body comes.
    bool head_complete() {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // 1xx heads such as 100 Continue are followed by the real one, so the transfer goes on.
        if (status < 200) return true;
        // A 3xx without Location is not followed and is handled as the final response.
        if (status >= 300 && status <= 399 && location) {
            // Checked per hop, so a chain is refused at the first step that leaves https, before
            // libcurl follows it.
            if (https_only && !stays_on_https(*location)) {
                refused_redirect = location;
                return false;
            }
            return true;
        }
        begin();
        // A declined body is marked as a deliberate stop, so outcome_of reports no error.
        if (!want_body) stopped = true;
        return want_body;
    }

    // Records the final response's head and asks the caller about the body.
    void begin() {
        // Called from head_complete, write_body and outcome_of; only the first call records the
        // head and asks on_head.
        if (head) return;
        ResponseHead h;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &h.status);
        curl_off_t length = -1;
        // A length libcurl does not know comes back as -1 and leaves content_length empty.
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
            h.content_length = static_cast<std::uint64_t>(length);
        h.etag = etag;
        h.last_modified = last_modified;
        h.content_range = content_range;
        h.content_type = content_type;
        head = h;
        // The head's fields are taken as they stand at this point, before any body arrives.
        want_body = (*on_head)(*head);
    }
};

// Body callback; returning anything but n makes libcurl stop with CURLE_WRITE_ERROR.
size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    try {
        // Makes sure on_head has seen the head before any chunk; after head_complete this does
        // nothing.
        t->begin();
        // A declined body or a false from on_chunk is a deliberate stop, marked so it is not
        // reported as an error.
        if (!t->want_body || !(*t->on_chunk)({reinterpret_cast<const std::uint8_t*>(data), n})) {
            t->stopped = true;
            return CURL_WRITEFUNC_ERROR;
        }
    } catch (...) {
        // The transfer is aborted and the exception kept; get() rethrows it once curl_easy_perform
        // has returned.
        t->failure = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

// Progress callback; received is the body bytes so far, and a nonzero return aborts the transfer.
int watch_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->stall_watch && t->stall_watch->stalled(static_cast<std::uint64_t>(received))) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

// Header callback; returning 0 instead of n aborts the transfer.
size_t read_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    try {
        return t->header_line({data, n}) ? n : 0;
    } catch (...) {
        t->failure = std::current_exception();
        return 0;
    }
}

// Deleters letting unique_ptr free a header list and an easy handle on every return path of get().
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// Resolve and connect failures and timeouts are Reachability, everything else Other; head_received
// picks whether the message blames sending the request or reading the body.
Failure transfer_error(CURLcode code, const char* detail_buffer, const Url& url, bool head_received) {
    // The error buffer starts zeroed, so an empty one means libcurl wrote no detail and its
    // generic text for the code is used.
    const std::string detail = *detail_buffer ? detail_buffer : curl_easy_strerror(code);
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return {FailureClass::Reachability, "error sending request for url (" + url.str() + "): connection failed: " + detail};
        case CURLE_OPERATION_TIMEDOUT:
            return {FailureClass::Reachability,
                    (head_received ? "error reading the response body from url (" : "error sending request for url (") +
                        url.str() + "): operation timed out: " + detail};
        case CURLE_TOO_MANY_REDIRECTS:
            return {FailureClass::Other,
                    "error following redirect for url (" + url.str() + "): too many redirects (more than 10)"};
        default:
            return {FailureClass::Other,
                    (head_received ? "error reading the response body from url (" : "error sending request for url (") +
                        url.str() + "): " + detail};
    }
}

// The request's header lines; nothing when memory runs out.
std::optional<std::unique_ptr<curl_slist, SlistDeleter>> header_lines(const Headers& headers) {
    // Each append returns the head of the list; on failure it returns null, and the list built so
    // far stays owned here and is freed.
    std::unique_ptr<curl_slist, SlistDeleter> list;
    for (const auto& [name, value] : headers) {
        // libcurl sends "Name;" as a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* next = curl_slist_append(list.get(), line.c_str());
        if (!next) return std::nullopt;
        // Releasing before the reset keeps unique_ptr from freeing the list when append returns
        // the same head pointer it was given.
        list.release();
        list.reset(next);
    }
    return list;
}

// How long the request may take: bounded by its progress, else as a whole by
// the transport's timeout.
void set_time_bounds(CURL* c, const TransportSettings& transport, const std::optional<ProgressBound>& progress,
                     Transfer& transfer) {
    // With a progress bound, the transport timeout limits only connecting, the bound's cap limits
    // the whole transfer, and StallWatch ends slow transfers.
    if (progress) {
        if (transport.timeout)
            curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(transport.timeout->count()));
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(progress->cap.count()));
        transfer.stall_watch.emplace(*progress);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, watch_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
        // libcurl calls the progress function only while NOPROGRESS is off.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        // A large body: fewer, larger pieces.
        curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024);
    } else if (transport.timeout) {
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(transport.timeout->count()));
    }
}

// Whom the request trusts and goes through: certificate checks, the trust
// store and the proxy.
void set_trust_and_proxy(CURL* c, const TransportSettings& transport, const TrustStore& trust) {
    // VERIFYHOST 2 checks that the certificate names the host; 0 skips that check.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, transport.accept_invalid_certs ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, transport.accept_invalid_hostnames ? 0L : 2L);
    // Without any known store, libcurl's own default place is left to answer.
    if (trust.file || trust.dir) {
        // When only one of file and dir is known, the other option is set to null, so libcurl uses
        // just the known one.
        curl_easy_setopt(c, CURLOPT_CAINFO, trust.file ? trust.file->c_str() : nullptr);
        curl_easy_setopt(c, CURLOPT_CAPATH, trust.dir ? trust.dir->c_str() : nullptr);
    }
    if (transport.no_proxy) {
        // An empty proxy string makes libcurl use no proxy, even one named in the environment.
        curl_easy_setopt(c, CURLOPT_PROXY, "");
    } else if (transport.proxy) {
        curl_easy_setopt(c, CURLOPT_PROXY, transport.proxy->c_str());
        // An empty NOPROXY list exempts no host, so every request goes through the given proxy.
        curl_easy_setopt(c, CURLOPT_NOPROXY, "");
    }
}

// What a finished transfer comes to: its head, and the failure when it failed.
HttpOutcome outcome_of(CURLcode code, Transfer& transfer, const char* detail, const Url& url,
                       const std::optional<ProgressBound>& progress, const TransportSettings& transport,
                       const TrustStore& trust) {
    if (code == CURLE_OK) {
        transfer.begin();  // a response without a body never reached write_body
        return {transfer.head, std::nullopt};
    }
    // A write error after a deliberate stop by a callback is no failure; the head, if any, is
    // returned alone.
    if (code == CURLE_WRITE_ERROR && transfer.stopped) return {transfer.head, std::nullopt};
    // progress is set here, since a stall can only come from a StallWatch; the message reads like
    // "fewer than 1000 bytes arrived in 10000 ms".
    if (transfer.stalled)
        return {transfer.head,
                Failure{FailureClass::Reachability,
                        (transfer.head ? "error reading the response body from url (" : "error sending request for url (") +
                            url.str() + "): operation timed out: fewer than " + std::to_string(progress->min_bytes) +
                            " bytes arrived in " + std::to_string(progress->window.count()) + " ms"}};
    // A redirect refused for leaving https is reported with its target and without a head.
    if (transfer.refused_redirect)
        return {std::nullopt, Failure{FailureClass::Other, "error following redirect for url (" + url.str() +
                                                               "): the redirect to `" + *transfer.refused_redirect +
                                                               "` " + kSecureRule}};
    // libcurl reports a header line beyond its own limit as out of memory.
    if (transfer.head_too_large || (code == CURLE_OUT_OF_MEMORY && !transfer.head))
        return {std::nullopt, Failure{FailureClass::Other, "error reading the response from url (" + url.str() +
                                                               "): the response head is larger than " +
                                                               std::to_string(kMaxHeadBytes) + " bytes"}};
    // With no trust store found and certificates checked, a failed verification is put down to the
    // missing store.
    if (!trust.file && !trust.dir && !transport.accept_invalid_certs &&
        (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE))
        return {std::nullopt,
                Failure{FailureClass::Other, "error sending request for url (" + url.str() + "): " + no_trust_store_message()}};
    // Anything else goes to transfer_error, with the head when it had arrived.
    return {transfer.head, transfer_error(code, detail, url, transfer.head.has_value())};
}

}  // namespace

std::string user_agent() { return "korvel-updater/" KORVEL_UPDATER_VERSION; }

// Checks the transport before any request: a proxy, unless no_proxy is set, must be a URL with a
// proxy scheme, and no default header may hold characters that would break a header line.
Result<HttpClient> HttpClient::create(const TransportSettings& transport) {
    if (transport.proxy && !transport.no_proxy) {
        const auto proxy = Url::parse(*transport.proxy);
        const std::string problem = !proxy                              ? proxy.failure().text
                                    : !is_proxy_scheme(proxy->scheme()) ? "unsupported proxy scheme `" + proxy->scheme() + "`"
                                                                        : std::string();
        if (!problem.empty()) return Failure{FailureClass::Other, "builder error: invalid proxy: " + problem};
    }
    for (const auto& [name, value] : transport.headers) {
        // The sv suffix keeps the NUL in the set; as a plain C string the set would end before it.
        const bool bad_name = name.empty() || name.find_first_of(":\r\n\t \0"sv) != std::string::npos;
        const bool bad_value = value.find_first_of("\r\n\0"sv) != std::string::npos;
        if (bad_name || bad_value) return Failure{FailureClass::Other, "builder error: invalid request header `" + name + "`"};
    }
    return HttpClient(transport);
}

HttpOutcome HttpClient::get(const Url& url, const Headers& headers,
                            const std::function<bool(const ResponseHead&)>& on_head,
                            const std::function<bool(std::span<const std::uint8_t>)>& on_chunk,
                            const std::optional<ProgressBound>& progress) const {
    // Checked before libcurl is touched, so a plain-http URL fails with this message; libcurl's
    // allowed protocols are only a second barrier.
    if (!meets_https_rule(url, transport_.allow_insecure_transport))
        return {std::nullopt,
                Failure{FailureClass::Other, "error sending request for url (" + url.str() + "): the URL " + kSecureRule}};
    ensure_curl();
    // A fresh easy handle per call, freed on every return.
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) return {std::nullopt, Failure{FailureClass::Other, "builder error: the HTTP client could not be created"}};
    CURL* c = curl.get();
    const auto header_list = header_lines(headers);
    if (!header_list) return {std::nullopt, Failure{FailureClass::Other, "builder error: out of memory"}};

    // libcurl writes a detailed message here on failure; it starts zeroed so transfer_error can
    // tell whether it did.
    char detail[CURL_ERROR_SIZE] = {0};
    Transfer transfer;
    transfer.curl = c;
    transfer.on_head = &on_head;
    transfer.on_chunk = &on_chunk;
    transfer.https_only = !transport_.allow_insecure_transport;

    curl_easy_setopt(c, CURLOPT_URL, url.str().c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters when requests run
    // on several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    // The check of every hop above gives the message; this is the backstop.
    const char* protocols = transport_.allow_insecure_transport ? "http,https" : "https";
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    const std::string agent = user_agent();
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    // header_list lives until get() returns, past curl_easy_perform, which reads it.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list->get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, read_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    set_time_bounds(c, transport_, progress, transfer);
    // The trust store is looked up on each request, and outcome_of needs it again to word a
    // verification failure.
    const TrustStore trust = find_trust_store();
    set_trust_and_proxy(c, transport_, trust);

    const CURLcode code = curl_easy_perform(c);
    // An exception from a caller's callback leaves get() here, and the unique_ptrs free the handle
    // and header list as it unwinds.
    if (transfer.failure) std::rethrow_exception(transfer.failure);
    return outcome_of(code, transfer, detail, url, progress, transport_, trust);
}

}  // namespace korvel::updater
