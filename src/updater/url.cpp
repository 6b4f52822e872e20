#include "updater/url.h"

#include "updater/error.h"

#include <arpa/inet.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace korvel::updater {
namespace {

[[noreturn]] void fail(std::string_view input, const std::string& reason) {
    throw UpdaterError(FailureClass::Other, "invalid URL `" + std::string(input) + "`: " + reason);
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return -1;
}

bool is_special(std::string_view scheme) { return default_port(scheme) > 0 || scheme == "file"; }

enum class Part { Path, Query, SpecialQuery, Fragment, UserInfo, Opaque };

bool must_encode(unsigned char c, Part part) {
    if (c < 0x20 || c >= 0x7F) return true;
    switch (part) {
        case Part::Opaque: return false;
        case Part::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case Part::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case Part::SpecialQuery: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
        case Part::Path:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
                   c == '}';
        case Part::UserInfo:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
                   c == '}' || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' ||
                   c == ']' || c == '^' || c == '|';
    }
    return false;
}

void append_encoded(std::string& out, std::string_view in, Part part) {
    static const char* hex = "0123456789ABCDEF";
    for (char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        if (must_encode(c, part)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += ch;
        }
    }
}

// Host of a special URL: an IPv6 literal, or a lower-cased name / IPv4 address.
std::string parse_host(std::string_view input, std::string_view host) {
    if (host.empty()) fail(input, "empty host");
    if (host.front() == '[') {
        if (host.back() != ']') fail(input, "invalid IPv6 address");
        const std::string literal(host.substr(1, host.size() - 2));
        unsigned char buf[16];
        if (inet_pton(AF_INET6, literal.c_str(), buf) != 1) fail(input, "invalid IPv6 address");
        char text[INET6_ADDRSTRLEN];
        inet_ntop(AF_INET6, buf, text, sizeof text);
        return "[" + std::string(text) + "]";
    }
    std::string out;
    for (char ch : host) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) fail(input, "international domain names are not supported");
        if (c <= 0x20 || c == 0x7F || std::string_view("#%/:<>?@[\\]^|").find(ch) != std::string_view::npos)
            fail(input, "invalid character in the host");
        out += lower(ch);
    }
    // A host whose last label is numeric must be an IPv4 address.
    std::string_view last = out;
    if (!last.empty() && last.back() == '.') last.remove_suffix(1);
    last = last.substr(last.rfind('.') == std::string_view::npos ? 0 : last.rfind('.') + 1);
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) {
        unsigned char buf[4];
        if (inet_pton(AF_INET, out.c_str(), buf) != 1) fail(input, "invalid IPv4 address");
    }
    return out;
}

// Resolves "." and ".." segments of an absolute path.
std::string normalise_path(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t start = 1;  // path starts with "/"
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view seg = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        const bool last = slash == std::string_view::npos;
        if (seg == "." || seg == "%2e" || seg == "%2E") {
            if (last) segments.emplace_back("");
        } else if (seg == ".." || seg == ".%2e" || seg == "%2e." || seg == "%2e%2e" || seg == ".%2E" ||
                   seg == "%2E." || seg == "%2E%2E") {
            if (!segments.empty()) segments.pop_back();
            if (last) segments.emplace_back("");
        } else {
            segments.push_back(seg);
        }
        if (last) break;
        start = slash + 1;
    }
    std::string out;
    for (auto seg : segments) {
        out += '/';
        out += seg;
    }
    return out.empty() ? "/" : out;
}

}  // namespace

Url Url::parse(std::string_view original) {
    // Surrounding blanks and control characters are dropped, tabs and line
    // breaks inside are removed, as browsers do.
    std::string_view trimmed = original;
    while (!trimmed.empty() && static_cast<unsigned char>(trimmed.front()) <= 0x20) trimmed.remove_prefix(1);
    while (!trimmed.empty() && static_cast<unsigned char>(trimmed.back()) <= 0x20) trimmed.remove_suffix(1);
    std::string input;
    for (char c : trimmed)
        if (c != '\t' && c != '\n' && c != '\r') input += c;
    const std::string_view in = input;

    // Scheme.
    std::size_t pos = 0;
    if (in.empty() || !is_alpha(in[0])) fail(original, "relative URL without a base");
    while (pos < in.size() && (is_alpha(in[pos]) || is_digit(in[pos]) || in[pos] == '+' || in[pos] == '-' || in[pos] == '.'))
        ++pos;
    if (pos == in.size() || in[pos] != ':') fail(original, "relative URL without a base");
    Url url;
    for (std::size_t i = 0; i < pos; ++i) url.scheme_ += lower(in[i]);
    ++pos;
    const bool special = is_special(url.scheme_);

    std::string rest(in.substr(pos));
    if (special) std::replace(rest.begin(), rest.end(), '\\', '/');
    std::string_view r = rest;

    // Fragment and query split off first.
    std::optional<std::string_view> fragment, query;
    if (auto hash = r.find('#'); hash != std::string_view::npos) {
        fragment = r.substr(hash + 1);
        r = r.substr(0, hash);
    }
    if (auto q = r.find('?'); q != std::string_view::npos) {
        query = r.substr(q + 1);
        r = r.substr(0, q);
    }

    url.text_ = url.scheme_ + ":";
    std::string path;
    if (r.substr(0, 2) == "//") {
        r.remove_prefix(2);
        const std::size_t end = std::min(r.find('/'), r.size());
        std::string_view authority = r.substr(0, end);
        r = r.substr(end);
        std::string userinfo;
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            const std::string_view user = authority.substr(0, at);
            const auto colon = user.find(':');
            append_encoded(userinfo, user.substr(0, colon), Part::UserInfo);
            if (colon != std::string_view::npos && colon + 1 < user.size()) {
                userinfo += ':';
                append_encoded(userinfo, user.substr(colon + 1), Part::UserInfo);
            }
            authority = authority.substr(at + 1);
        }
        std::string_view host = authority, port;
        const auto bracket = authority.rfind(']');
        const auto colon = authority.rfind(':');
        if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        if (special) {
            if (url.scheme_ == "file" && host.empty()) {
                url.host_.clear();
            } else {
                url.host_ = parse_host(original, host);
            }
        } else {
            // An opaque host: no character that would end or split it when the
            // URL is read again.
            for (char ch : host) {
                const auto c = static_cast<unsigned char>(ch);
                if (c <= 0x20 || std::string_view("#/:<>?@[\\]^|").find(ch) != std::string_view::npos)
                    fail(original, "invalid character in the host");
            }
            append_encoded(url.host_, host, Part::Opaque);
        }
        std::string port_text;
        if (!port.empty()) {
            if (port.size() > 5 || !std::all_of(port.begin(), port.end(), is_digit)) fail(original, "invalid port number");
            const int number = std::stoi(std::string(port));
            if (number > 65535) fail(original, "invalid port number");
            if (number != default_port(url.scheme_)) port_text = std::to_string(number);
        }
        if (!port_text.empty() && url.host_.empty()) fail(original, "empty host");
        url.text_ += "//";
        if (!userinfo.empty()) url.text_ += userinfo + "@";
        url.text_ += url.host_;
        if (!port_text.empty()) url.text_ += ":" + port_text;
        append_encoded(path, r, Part::Path);
        if (special || !path.empty()) path = normalise_path(path.empty() ? "/" : path);
    } else if (special) {
        fail(original, "expected \"//\" after the scheme");
    } else {
        append_encoded(path, r, Part::Opaque);
    }
    url.text_ += path;
    if (query) {
        url.text_ += '?';
        append_encoded(url.text_, *query, special ? Part::SpecialQuery : Part::Query);
    }
    if (fragment) {
        url.text_ += '#';
        append_encoded(url.text_, *fragment, Part::Fragment);
    }
    return url;
}

}  // namespace korvel::updater
