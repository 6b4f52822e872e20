/*
 * Turns RFC 3339 text into a ReleaseDate and back. read walks the text once with a Reader, which
 * throws an UpdaterError naming the first fault. It checks field ranges only after the whole
 * syntax has matched, then turns the civil date into a day count with days_from_civil. to_string
 * goes the other way through civil_from_days, in the offset the text was written in, and parse
 * hands back what read throws as its Result.
 */
#include "updater/release_date.h"

#include "updater/error.h"

#include <cstdio>

namespace korvel::updater {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so February and its leap day close the shifted year, and the
    // 400-year era then repeats exactly; for 1970-01-01 this gives y = 1969, era 4, yoe 369, doy
    // 306, doe 135080, and the result 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month, day;
};

// The inverse of days_from_civil, again in March-based years of a 400-year era, moved back to
// January-based years at the end (m <= 2 adds back the year taken off); day 0 gives 1970-01-01.
CivilDate civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    [[noreturn]] void fail(const std::string& reason) const {
        throw UpdaterError(FailureClass::Other, "invalid value for `pub_date`: " + reason);
    }

    // Reads exactly `count` decimal digits and moves past them; at most four are ever asked for,
    // so the value cannot overflow.
    unsigned digits(std::size_t count, const char* what) {
        unsigned value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (pos_ >= text_.size()) fail(std::string("the text ends before the ") + what);
            const char c = text_[pos_];
            if (c < '0' || c > '9') fail(std::string("expected ") + std::to_string(count) + " digits for the " + what);
            value = value * 10 + static_cast<unsigned>(c - '0');
            ++pos_;
        }
        return value;
    }

    void expect(std::string_view choices, const char* what) {
        if (pos_ >= text_.size()) fail(std::string("the text ends before the ") + what);
        if (choices.find(text_[pos_]) == std::string_view::npos)
            fail(std::string("expected ") + what + " at position " + std::to_string(pos_ + 1));
        ++pos_;
    }

    bool at_end() const { return pos_ >= text_.size(); }
    // Gives '\0' past the end, so the digit and sign tests in read simply fail there and never
    // index out of range.
    char peek() const { return at_end() ? '\0' : text_[pos_]; }
    void skip() { ++pos_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

Result<ReleaseDate> ReleaseDate::parse(std::string_view text) {
    return result_of([&] { return read(text); });
}

ReleaseDate ReleaseDate::read(std::string_view text) {
    Reader r(text);
    const unsigned year = r.digits(4, "year");
    r.expect("-", "\"-\" after the year");
    const unsigned month = r.digits(2, "month");
    r.expect("-", "\"-\" after the month");
    const unsigned day = r.digits(2, "day");
    r.expect("Tt ", "\"T\" between date and time");
    const unsigned hour = r.digits(2, "hour");
    r.expect(":", "\":\" after the hour");
    const unsigned minute = r.digits(2, "minute");
    r.expect(":", "\":\" after the minute");
    const unsigned second = r.digits(2, "second");

    std::uint32_t nanos = 0;
    if (r.peek() == '.') {
        r.skip();
        if (r.peek() < '0' || r.peek() > '9') r.fail("expected digits after the decimal point of the seconds");
        // The first digit counts 10^8 nanoseconds and each next one a tenth of that; after the
        // ninth the scale is 0, so further digits are consumed but add nothing: ".1234567891"
        // gives 123456789.
        std::uint32_t scale = 100000000;
        while (r.peek() >= '0' && r.peek() <= '9') {
            nanos += static_cast<std::uint32_t>(r.peek() - '0') * scale;
            scale /= 10;
            r.skip();
        }
    }

    std::int32_t offset = 0;
    if (r.peek() == 'Z' || r.peek() == 'z') {
        r.skip();
    } else if (r.peek() == '+' || r.peek() == '-') {
        const int sign = r.peek() == '-' ? -1 : 1;
        r.skip();
        const unsigned oh = r.digits(2, "offset hours");
        r.expect(":", "\":\" in the offset");
        const unsigned om = r.digits(2, "offset minutes");
        // "+05:30" gives 330 and "-00:00" gives 0, which to_string writes back as "Z".
        if (oh > 23 || om > 59) r.fail("the offset is out of range");
        offset = sign * static_cast<std::int32_t>(oh * 60 + om);
    } else {
        r.fail(r.at_end() ? "the text ends before the offset (\"Z\" or \"+HH:MM\")"
                          : "expected the offset (\"Z\" or \"+HH:MM\")");
    }
    if (!r.at_end()) r.fail("unexpected text after the date-time");

    // A syntax fault is reported before any value out of range; a second of 60 is refused, and
    // February 29 only in leap years.
    if (month < 1 || month > 12) r.fail("the month is out of range");
    if (day < 1 || day > days_in_month(year, month)) r.fail("the day is out of range for the month");
    if (hour > 23) r.fail("the hour is out of range");
    if (minute > 59) r.fail("the minute is out of range");
    if (second > 59) r.fail("the second is out of range");

    ReleaseDate date;
    // The local time minus the offset is the instant: "2025-03-01T13:00:00+01:00" has offset 60,
    // so 3600 seconds come off and it equals 12:00:00Z.
    date.unix_seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second -
                        static_cast<std::int64_t>(offset) * 60;
    date.nanosecond = nanos;
    date.offset_minutes = offset;
    return date;
}

std::string ReleaseDate::to_string() const {
    const std::int64_t local = unix_seconds + static_cast<std::int64_t>(offset_minutes) * 60;
    // Division truncates toward zero, so a negative remainder moves into the previous day: local
    // -1 gives days 0 and secs -1, then days -1 and secs 86399, which is 1969-12-31T23:59:59.
    std::int64_t days = local / 86400;
    std::int64_t secs = local % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    const CivilDate d = civil_from_days(days);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(d.year), d.month,
                  d.day, static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                  static_cast<long long>(secs % 60));
    std::string out = buf;
    if (nanosecond != 0) {
        std::snprintf(buf, sizeof buf, ".%09u", nanosecond);
        std::string fraction = buf;
        while (fraction.back() == '0') fraction.pop_back();
        out += fraction;
    }
    if (offset_minutes == 0) {
        out += 'Z';
    } else {
        // An offset of -90 minutes prints as "-01:30".
        const std::int32_t abs = offset_minutes < 0 ? -offset_minutes : offset_minutes;
        std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_minutes < 0 ? '-' : '+', abs / 60, abs % 60);
        out += buf;
    }
    return out;
}

}  // namespace korvel::updater
