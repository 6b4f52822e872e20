/*
 * Reads, prints and orders semantic versions. Parser walks the text once after strip_leading_v,
 * filling a SemVer and stopping at the first fault, whose message it keeps in `fault`. parse turns
 * that into a Failure naming the text as given; try_parse gives only an empty optional. The
 * ordering compares the three numbers, then identifier lists through compare_identifiers and
 * compare_identifier.
 */
#include "updater/semver.h"

#include "updater/error.h"

#include <algorithm>
#include <cctype>

namespace korvel::updater {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

// The parse of one version text; `fault` names what is wrong when it fails.
struct Parser {
    std::string_view text;
    std::size_t pos = 0;
    std::string fault;

    bool fail(std::string message) {
        fault = std::move(message);
        return false;
    }

    // "0" is allowed, "01" is not. The check before each step keeps value * 10 + digit within 64
    // bits: 18446744073709551615 is accepted, 18446744073709551616 fails as too large.
    bool number(const char* what, std::uint64_t& out) {
        const std::size_t start = pos;
        while (pos < text.size() && is_digit(text[pos])) ++pos;
        const std::string_view digits = text.substr(start, pos - start);
        if (digits.empty()) return fail(std::string("expected the ") + what + " version number");
        if (digits.size() > 1 && digits[0] == '0')
            return fail(std::string("the ") + what + " version number has a leading zero");
        std::uint64_t value = 0;
        for (char c : digits) {
            const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
            if (value > (UINT64_MAX - digit) / 10) return fail(std::string("the ") + what + " version number is too large");
            value = value * 10 + digit;
        }
        out = value;
        return true;
    }

    bool dot(const char* before) {
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            return true;
        }
        return fail(std::string("expected \".\" after the ") + before + " version number");
    }

    // Dot-separated identifiers up to `stop` (or the end).
    bool identifiers(const char* what, bool numeric_without_zero, char stop, std::vector<std::string>& out) {
        // Each identifier is a nonempty run of ASCII letters, digits and '-', so "rc-1" is one
        // identifier; after it comes a dot and another identifier, or `stop`, or the end. "1.0.0-"
        // and "1.0.0-a..b" fail as empty identifiers. Only the pre-release refuses numeric
        // identifiers with leading zeros; build metadata keeps "007".
        while (true) {
            const std::size_t start = pos;
            while (pos < text.size() && is_identifier_char(text[pos])) ++pos;
            const std::string_view id = text.substr(start, pos - start);
            if (id.empty()) return fail(std::string("empty identifier in the ") + what);
            if (numeric_without_zero && all_digits(id) && id.size() > 1 && id[0] == '0')
                return fail(std::string("numeric identifier with a leading zero in the ") + what);
            out.emplace_back(id);
            if (pos < text.size() && text[pos] == '.') {
                ++pos;
                continue;
            }
            // For build metadata `stop` is '\0', and run refuses anything left over, so in effect
            // only the end of the text closes that list.
            if (pos == text.size() || text[pos] == stop) return true;
            return fail(std::string("unexpected character in the ") + what);
        }
    }

    bool run(SemVer& v) {
        if (text.empty()) return fail("the version is empty");
        if (!number("major", v.major) || !dot("major") || !number("minor", v.minor) || !dot("minor") ||
            !number("patch", v.patch))
            return false;
        // Pre-release can only come before build metadata: in "1.0.0-rc.1+7" the pre-release list
        // stops at '+', and nothing may follow the build list.
        if (pos < text.size() && text[pos] == '-') {
            ++pos;
            if (!identifiers("pre-release", true, '+', v.pre_release)) return false;
        }
        if (pos < text.size() && text[pos] == '+') {
            ++pos;
            if (!identifiers("build metadata", false, '\0', v.build)) return false;
        }
        if (pos != text.size()) return fail("unexpected character after the patch version number");
        return true;
    }
};

// Removes every leading lowercase 'v', so "vv1.2.3" reads as 1.2.3; an uppercase 'V' stays and
// fails as a missing major version number.
std::string_view strip_leading_v(std::string_view text) {
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    return text;
}

// Numeric identifiers compare by value (their digits without leading zeros,
// then by length so that "01" and "1" stay distinct), before alphanumeric ones.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    const bool a_num = all_digits(a), b_num = all_digits(b);
    if (a_num && b_num) {
        // Leading zeros are cut off (min turns npos for an all-zero identifier into an empty
        // view), then fewer digits mean a smaller number, so "9" < "10"; only when the values
        // match does the full length decide, "1" before "01", which keeps <=> equal only for
        // identical identifiers.
        const std::string_view av = std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size()));
        const std::string_view bv = std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size()));
        if (auto c = av.size() <=> bv.size(); c != 0) return c;
        if (auto c = av <=> bv; c != 0) return c;
        return a.size() <=> b.size();
    }
    // Mixed pairs put the numeric identifier first; two alphanumeric ones compare byte by byte.
    if (a_num) return std::strong_ordering::less;
    if (b_num) return std::strong_ordering::greater;
    return a <=> b;
}

// Compares pairwise up to the shorter list; if all those match, the shorter list is smaller:
// ["rc"] < ["rc", "1"].
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
    return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) {
        if (!out.empty()) out += '.';
        out += id;
    }
    return out;
}

}  // namespace

std::optional<SemVer> SemVer::try_parse(std::string_view text) {
    SemVer v;
    Parser p{strip_leading_v(text), 0, {}};
    if (!p.run(v)) return std::nullopt;
    return v;
}

Result<SemVer> SemVer::parse(std::string_view text) {
    SemVer v;
    Parser p{strip_leading_v(text), 0, {}};
    // The message quotes the text as given, leading v's included.
    if (!p.run(v)) return Failure{FailureClass::Other, "invalid semantic version `" + std::string(text) + "`: " + p.fault};
    return v;
}

std::string SemVer::to_string() const {
    // Leading v's are not written back, so parsing "v1.0.0" and printing it gives "1.0.0".
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) out += "-" + join(pre_release);
    if (!build.empty()) out += "+" + join(build);
    return out;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
    // For example 1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-beta < 1.0.0 < 1.0.0+1; the result is equal
    // only when == holds.
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A version without pre-release sorts after the same version with one.
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto c = compare_identifiers(a.pre_release, b.pre_release); c != 0) return c;
    // Build metadata last; none sorts first.
    if (a.build.empty() != b.build.empty())
        return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    return compare_identifiers(a.build, b.build);
}

}  // namespace korvel::updater
