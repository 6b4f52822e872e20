/*
 * Maps version texts to lists of numbers and compares those lists element by element, so that a
 * staged package can be judged newer than, or equal to, the running version.
 */
#include "update_flow/version_key.h"

#include <algorithm>
#include <limits>

namespace korvel::update_flow {
namespace {

std::uint64_t leading_number(std::string_view piece) {
    std::uint64_t number = 0;
    bool any = false;
    for (char c : piece) {
        if (c < '0' || c > '9') break;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Checks before multiplying so the value cannot wrap. A piece such as
        // "99999999999999999999" exceeds 2^64-1, so the whole piece reads as 0 rather than as a
        // truncated value.
        if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
        number = number * 10 + digit;
        any = true;
    }
    return any ? number : 0;
}

}  // namespace

std::vector<std::uint64_t> version_key(std::string_view version) {
    constexpr std::string_view kWhitespace = " \t\n\r\f\v";
    auto first = version.find_first_not_of(kWhitespace);
    // Input that is all whitespace becomes empty. The loop then pushes a single 0, so "" and "   "
    // both key as {0}.
    version = first == std::string_view::npos ? std::string_view{}
                                              : version.substr(first, version.find_last_not_of(kWhitespace) - first + 1);
    while (!version.empty() && version.front() == 'v') version.remove_prefix(1);

    std::vector<std::uint64_t> key;
    std::size_t start = 0;
    for (;;) {
        auto end = version.find_first_of(".-+", start);
        // With npos, substr takes the rest of the text. Adjacent separators give empty pieces, so
        // "1..2" keys as {1, 0, 2}.
        key.push_back(leading_number(version.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos) return key;
        start = end + 1;
    }
}

bool version_newer(std::string_view candidate, std::string_view running) {
    auto a = version_key(candidate);
    auto b = version_key(running);
    std::size_t length = std::max(a.size(), b.size());
    a.resize(length, 0);
    b.resize(length, 0);
    return a > b;
}

bool version_equal(std::string_view a, std::string_view b) { return !version_newer(a, b) && !version_newer(b, a); }

}  // namespace korvel::update_flow
