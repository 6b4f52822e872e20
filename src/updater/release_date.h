// Publication times of releases (RFC 3339).
#pragma once

#include "result/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace korvel::updater {

struct ReleaseDate {
    std::int64_t unix_seconds = 0;  // the instant, seconds since 1970-01-01T00:00:00Z
    std::uint32_t nanosecond = 0;
    std::int32_t offset_minutes = 0;  // the offset the text was written in

    // Reads "2025-03-01T12:00:00Z", "2025-03-01T13:00:00.5+01:00" and the like
    // ("t", "z" and a blank instead of "T" are accepted). Fails (class Other)
    // with "invalid value for `pub_date`: {reason}".
    static Result<ReleaseDate> parse(std::string_view text);

    // The RFC 3339 text in the original offset ("Z" for UTC), with the
    // fraction only when there is one.
    std::string to_string() const;

    friend bool operator==(const ReleaseDate&, const ReleaseDate&) = default;

private:
    // parse(), throwing its failure.
    static ReleaseDate read(std::string_view text);
};

}  // namespace korvel::updater
