/*
 * Parses a URL text into a normalised form. Special schemes are http, https, ws, wss, ftp and
 * file; other schemes are kept mostly opaque. Url::parse cleans the input, reads the scheme,
 * splits off the fragment and query, reads an authority after "//", normalises the path, and
 * percent-encodes each part by its own set. Each step reports a problem by throwing Invalid, which
 * only parse catches and turns into an Other failure.
 */
#include "updater/url.h"


#include <arpa/inet.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace korvel::updater {
namespace {

// Thrown by the steps of a parse, caught by Url::parse: "invalid URL
// `{input}`: {reason}".
struct Invalid {
    std::string reason;
};

[[noreturn]] void fail(const std::string& reason) { throw Invalid{reason}; }

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// -1 for schemes without a default port, including file, which is still special.
int default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return -1;
}

bool is_special(std::string_view scheme) { return default_port(scheme) > 0 || scheme == "file"; }

enum class Part { Path, Query, SpecialQuery, Fragment, UserInfo, Opaque };

// Control bytes, DEL and every non-ASCII byte are encoded in all parts. '%' is in no set, so
// escapes already in the input are kept as written.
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
    // Upper-case hex, e.g. a space becomes "%20" and byte 0xC3 becomes "%C3".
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
std::string parse_host(std::string_view host) {
    if (host.empty()) fail("empty host");
    // An IPv6 literal is parsed and printed back, so equal addresses get one text, e.g. "[0:0::1]"
    // becomes "[::1]".
    if (host.front() == '[') {
        if (host.back() != ']') fail("invalid IPv6 address");
        const std::string literal(host.substr(1, host.size() - 2));
        unsigned char buf[16];
        if (inet_pton(AF_INET6, literal.c_str(), buf) != 1) fail("invalid IPv6 address");
        char text[INET6_ADDRSTRLEN];
        inet_ntop(AF_INET6, buf, text, sizeof text);
        return "[" + std::string(text) + "]";
    }
    std::string out;
    for (char ch : host) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up are refused rather than converted, so non-ASCII names fail.
        if (c >= 0x80) fail("international domain names are not supported");
        if (c <= 0x20 || c == 0x7F || std::string_view("#%/:<>?@[\\]^|").find(ch) != std::string_view::npos)
            fail("invalid character in the host");
        // Names are lower-cased, e.g. "Example.COM" becomes "example.com".
        out += lower(ch);
    }
    // A host whose last label is numeric must be an IPv4 address.
    std::string_view last = out;
    // One trailing dot is ignored when finding the last label. For example, "host.10" has the last
    // label "10" and must then pass as a whole IPv4 address, which it does not.
    if (!last.empty() && last.back() == '.') last.remove_suffix(1);
    last = last.substr(last.rfind('.') == std::string_view::npos ? 0 : last.rfind('.') + 1);
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) {
        unsigned char buf[4];
        if (inet_pton(AF_INET, out.c_str(), buf) != 1) fail("invalid IPv4 address");
    }
    return out;
}

// Resolves "." and ".." segments of an absolute path.
std::string normalise_path(std::string_view path) {
    std::vector<std::string_view> segments;
    // Each segment up to the next '/' is examined in turn. A final dot segment leaves an empty
    // segment, so "/a/." gives "/a/".
    std::size_t start = 1;  // path starts with "/"
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view seg = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        const bool last = slash == std::string_view::npos;
        // Dot segments are also recognised percent-encoded, since the path is encoded before it is
        // normalised.
        if (seg == "." || seg == "%2e" || seg == "%2E") {
            if (last) segments.emplace_back("");
        } else if (seg == ".." || seg == ".%2e" || seg == "%2e." || seg == "%2e%2e" || seg == ".%2E" ||
                   seg == "%2E." || seg == "%2E%2E") {
            // ".." at the root pops nothing, so "/../a" gives "/a", while "/a/b/../c" gives
            // "/a/c".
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

// The text as it is parsed: surrounding blanks and control characters
// dropped, tabs and line breaks inside removed, as browsers do.
std::string cleaned(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string input;
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') input += c;
    return input;
}

// The scheme in lower case; `pos` ends after its ":".
std::string read_scheme(std::string_view in, std::size_t& pos) {
    // A text that does not start with a letter, or has no ':' after the scheme characters, is
    // treated as relative and refused.
    if (in.empty() || !is_alpha(in[0])) fail("relative URL without a base");
    pos = 0;
    while (pos < in.size() && (is_alpha(in[pos]) || is_digit(in[pos]) || in[pos] == '+' || in[pos] == '-' || in[pos] == '.'))
        ++pos;
    if (pos == in.size() || in[pos] != ':') fail("relative URL without a base");
    std::string scheme;
    for (std::size_t i = 0; i < pos; ++i) scheme += lower(in[i]);
    ++pos;
    return scheme;
}

// What follows the scheme, split at the first "#" and then the first "?".
struct Pieces {
    std::string_view hierarchy;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

Pieces split_off_query_and_fragment(std::string_view rest) {
    Pieces pieces;
    // The first '#' is split off before any '?', so a '?' inside the fragment stays there, while a
    // '#' after a '?' ends the query.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        pieces.fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        pieces.query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }
    pieces.hierarchy = rest;
    return pieces;
}

// "user:password" of an authority, encoded; empty without one.
std::string encoded_userinfo(std::string_view user) {
    std::string userinfo;
    const auto colon = user.find(':');
    append_encoded(userinfo, user.substr(0, colon), Part::UserInfo);
    // An empty password is dropped together with its ':', so "user:@host" keeps only "user@".
    if (colon != std::string_view::npos && colon + 1 < user.size()) {
        userinfo += ':';
        append_encoded(userinfo, user.substr(colon + 1), Part::UserInfo);
    }
    return userinfo;
}

// An opaque host: no character that would end or split it when the URL is
// read again.
std::string opaque_host(std::string_view host) {
    for (char ch : host) {
        const auto c = static_cast<unsigned char>(ch);
        // Unlike parse_host, this allows '%' and non-ASCII bytes; the non-ASCII bytes are then
        // percent-encoded.
        if (c <= 0x20 || std::string_view("#/:<>?@[\\]^|").find(ch) != std::string_view::npos)
            fail("invalid character in the host");
    }
    std::string out;
    append_encoded(out, host, Part::Opaque);
    return out;
}

// The port as the normalised text keeps it: empty for none or the scheme's
// default.
std::string port_text(std::string_view port, std::string_view scheme) {
    if (port.empty()) return {};
    // At most five digits keeps stoi within int range. The value must then be at most 65535, and a
    // leading-zero form like "00443" is read as 443.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), is_digit)) fail("invalid port number");
    const int number = std::stoi(std::string(port));
    if (number > 65535) fail("invalid port number");
    return number == default_port(scheme) ? std::string() : std::to_string(number);
}

// "//userinfo@host:port", normalised, from the authority of a URL.
struct Authority {
    std::string text;
    std::string host;
};

Authority read_authority(std::string_view authority, std::string_view scheme) {
    std::string userinfo;
    // The last '@' separates the userinfo, so an earlier '@' belongs to it and gets encoded.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        userinfo = encoded_userinfo(authority.substr(0, at));
        authority = authority.substr(at + 1);
    }
    std::string_view host = authority, port;
    const auto bracket = authority.rfind(']');
    const auto colon = authority.rfind(':');
    // A ':' counts as the port separator only after any ']', so an IPv6 literal's colons stay in
    // the host.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    Authority read;
    if (!is_special(scheme)) {
        read.host = opaque_host(host);
    } else if (scheme != "file" || !host.empty()) {
        read.host = parse_host(host);
    }
    const std::string port_part = port_text(port, scheme);
    // A port needs a host to attach to, even for non-special schemes.
    if (!port_part.empty() && read.host.empty()) fail("empty host");
    read.text = "//";
    if (!userinfo.empty()) read.text += userinfo + "@";
    read.text += read.host;
    if (!port_part.empty()) read.text += ":" + port_part;
    return read;
}

}  // namespace

Result<Url> Url::parse(std::string_view original) {
    try {
        const std::string input = cleaned(original);
        std::size_t pos = 0;
        Url url;
        url.scheme_ = read_scheme(input, pos);
        const bool special = is_special(url.scheme_);

        std::string rest = input.substr(pos);
        if (special) std::replace(rest.begin(), rest.end(), '\\', '/');
        const Pieces pieces = split_off_query_and_fragment(rest);
        std::string_view hierarchy = pieces.hierarchy;

        url.text_ = url.scheme_ + ":";
        std::string path;
        if (hierarchy.substr(0, 2) == "//") {
            hierarchy.remove_prefix(2);
            // The authority runs to the first '/', or to the end when the hierarchy has none.
            const std::size_t end = std::min(hierarchy.find('/'), hierarchy.size());
            Authority authority = read_authority(hierarchy.substr(0, end), url.scheme_);
            url.host_ = std::move(authority.host);
            url.text_ += authority.text;
            append_encoded(path, hierarchy.substr(end), Part::Path);
            if (special || !path.empty()) path = normalise_path(path.empty() ? "/" : path);
        } else if (special) {
            // A special scheme must have an authority, so "http:a" fails.
            fail("expected \"//\" after the scheme");
        } else {
            // Without "//", a non-special URL's rest is an opaque path, encoded only for control
            // and non-ASCII bytes, so "mailto:x@y" stays as it is.
            append_encoded(path, hierarchy, Part::Opaque);
        }
        url.text_ += path;
        if (pieces.query) {
            url.text_ += '?';
            // Special queries also encode the apostrophe.
            append_encoded(url.text_, *pieces.query, special ? Part::SpecialQuery : Part::Query);
        }
        if (pieces.fragment) {
            url.text_ += '#';
            append_encoded(url.text_, *pieces.fragment, Part::Fragment);
        }
        return url;
    } catch (const Invalid& invalid) {
        // The message quotes the original text, not the cleaned one.
        return Failure{FailureClass::Other, "invalid URL `" + std::string(original) + "`: " + invalid.reason};
    }
}

}  // namespace korvel::updater
