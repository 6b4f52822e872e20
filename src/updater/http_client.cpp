#include "updater/http_client.h"

#include <curl/curl.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>

namespace korvel::updater {
namespace {

using namespace std::string_view_literals;

constexpr long kMaxRedirects = 10;

void ensure_curl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_proxy_scheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a" || scheme == "socks5" ||
           scheme == "socks5h";
}

// State of one transfer, shared with the libcurl callbacks.
struct Transfer {
    CURL* curl = nullptr;
    const std::function<bool(const ResponseHead&)>* on_head = nullptr;
    const std::function<bool(std::span<const std::uint8_t>)>* on_chunk = nullptr;
    std::optional<ResponseHead> head;
    bool want_body = true;
    bool stopped = false;  // the caller ended the transfer on purpose
    std::exception_ptr failure;

    // Records the final response's head and asks the caller about the body.
    void begin() {
        if (head) return;
        ResponseHead h;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &h.status);
        curl_off_t length = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
            h.content_length = static_cast<std::uint64_t>(length);
        head = h;
        want_body = (*on_head)(*head);
    }
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    try {
        t->begin();
        if (!t->want_body || !(*t->on_chunk)({reinterpret_cast<const std::uint8_t*>(data), n})) {
            t->stopped = true;
            return CURL_WRITEFUNC_ERROR;
        }
    } catch (...) {
        t->failure = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

UpdaterError transfer_error(CURLcode code, const char* detail_buffer, const Url& url, bool head_received) {
    const std::string detail = *detail_buffer ? detail_buffer : curl_easy_strerror(code);
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return UpdaterError(FailureClass::Reachability,
                                "error sending request for url (" + url.str() + "): connection failed: " + detail);
        case CURLE_OPERATION_TIMEDOUT:
            return UpdaterError(FailureClass::Reachability,
                                (head_received ? "error reading the response body from url ("
                                               : "error sending request for url (") +
                                    url.str() + "): operation timed out: " + detail);
        case CURLE_TOO_MANY_REDIRECTS:
            return UpdaterError(FailureClass::Other, "error following redirect for url (" + url.str() +
                                                         "): too many redirects (more than 10)");
        default:
            return UpdaterError(FailureClass::Other, (head_received ? "error reading the response body from url ("
                                                                    : "error sending request for url (") +
                                                         url.str() + "): " + detail);
    }
}

}  // namespace

std::string user_agent() { return "korvel-updater/" KORVEL_UPDATER_VERSION; }

HttpClient::HttpClient(const TransportSettings& transport) : transport_(transport) {
    if (transport_.proxy && !transport_.no_proxy) {
        try {
            const Url proxy = Url::parse(*transport_.proxy);
            if (!is_proxy_scheme(proxy.scheme()))
                throw UpdaterError(FailureClass::Other, "unsupported proxy scheme `" + proxy.scheme() + "`");
        } catch (const UpdaterError& e) {
            throw UpdaterError(FailureClass::Other, std::string("builder error: invalid proxy: ") + e.what());
        }
    }
    for (const auto& [name, value] : transport_.headers) {
        const bool bad_name = name.empty() || name.find_first_of(":\r\n\t \0"sv) != std::string::npos;
        const bool bad_value = value.find_first_of("\r\n\0"sv) != std::string::npos;
        if (bad_name || bad_value)
            throw UpdaterError(FailureClass::Other, "builder error: invalid request header `" + name + "`");
    }
}

HttpOutcome HttpClient::get(const Url& url, const Headers& headers,
                            const std::function<bool(const ResponseHead&)>& on_head,
                            const std::function<bool(std::span<const std::uint8_t>)>& on_chunk) const {
    ensure_curl();
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) return {std::nullopt, UpdaterError(FailureClass::Other, "builder error: the HTTP client could not be created")};
    CURL* c = curl.get();

    char detail[CURL_ERROR_SIZE] = {0};
    Transfer transfer;
    transfer.curl = c;
    transfer.on_head = &on_head;
    transfer.on_chunk = &on_chunk;

    std::unique_ptr<curl_slist, SlistDeleter> header_list;
    for (const auto& [name, value] : headers) {
        // libcurl sends "Name;" as a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* next = curl_slist_append(header_list.get(), line.c_str());
        if (!next) return {std::nullopt, UpdaterError(FailureClass::Other, "builder error: out of memory")};
        header_list.release();
        header_list.reset(next);
    }

    curl_easy_setopt(c, CURLOPT_URL, url.str().c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    const std::string agent = user_agent();
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

    if (transport_.timeout) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(transport_.timeout->count()));

    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, transport_.accept_invalid_certs ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, transport_.accept_invalid_hostnames ? 0L : 2L);
    // Like OpenSSL's own tools: SSL_CERT_FILE / SSL_CERT_DIR replace the system
    // store when set (inspecting proxies, private update servers).
    const char* cert_file = std::getenv("SSL_CERT_FILE");
    const char* cert_dir = std::getenv("SSL_CERT_DIR");
    if ((cert_file && *cert_file) || (cert_dir && *cert_dir)) {
        curl_easy_setopt(c, CURLOPT_CAINFO, cert_file && *cert_file ? cert_file : nullptr);
        curl_easy_setopt(c, CURLOPT_CAPATH, cert_dir && *cert_dir ? cert_dir : nullptr);
    }

    if (transport_.no_proxy) {
        curl_easy_setopt(c, CURLOPT_PROXY, "");
    } else if (transport_.proxy) {
        curl_easy_setopt(c, CURLOPT_PROXY, transport_.proxy->c_str());
        curl_easy_setopt(c, CURLOPT_NOPROXY, "");
    }

    const CURLcode code = curl_easy_perform(c);
    if (transfer.failure) std::rethrow_exception(transfer.failure);
    if (code == CURLE_OK) {
        transfer.begin();  // a response without a body never reached write_body
        return {transfer.head, std::nullopt};
    }
    if (code == CURLE_WRITE_ERROR && transfer.stopped) return {transfer.head, std::nullopt};
    return {transfer.head, transfer_error(code, detail, url, transfer.head.has_value())};
}

}  // namespace korvel::updater
