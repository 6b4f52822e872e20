// Semantic versions (Semantic Versioning 2.0.0), as release manifests and
// signatures name them.
#pragma once

#include "result/result.h"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::updater {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers after "-"
    std::vector<std::string> build;        // dot-separated identifiers after "+"

    // Reads a version after removing every leading "v" ("vv2.0.0" is 2.0.0).
    // The rest must be strict SemVer 2.0.0: three numeric components without
    // leading zeros, optional pre-release and build metadata, nothing else (no
    // blanks). Fails (class Other) naming the text and the fault.
    static Result<SemVer> parse(std::string_view text);
    // The same, giving nothing instead of throwing.
    static std::optional<SemVer> try_parse(std::string_view text);

    // Canonical text: "1.4.0", "1.0.0-rc.1", "1.0.0+build.7".
    std::string to_string() const;

    // Equal when every part, build metadata included, is the same.
    friend bool operator==(const SemVer&, const SemVer&) = default;

    // Release order: major, minor, patch numerically; a pre-release sorts
    // before the same version without one; pre-release identifiers compare one
    // by one (numeric ones numerically and before alphanumeric ones, which
    // compare as ASCII; a shorter list first when all shared ones are equal).
    // When all that is equal, build metadata decides: none sorts first, then
    // identifiers compare like pre-release ones.
    friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
};

}  // namespace korvel::updater
