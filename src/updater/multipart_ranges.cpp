/*
 * Parses a multipart/byteranges body as it arrives in chunks of any size. feed collects boundary
 * and head lines into line_ and hands each line to line. It passes part bytes straight to
 * on_bytes_, counting them against the part's Content-Range. line moves the state from Delimiter
 * to Head to Bytes and back to Delimiter, until the closing delimiter sets Done. Limits on line
 * length and on the number of lines between parts make a body that is not byte ranges fail early.
 */
#include "updater/multipart_ranges.h"

#include "updater/trimmed.h"

#include <algorithm>
#include <cctype>

namespace korvel::updater {
namespace {

// Part heads and boundary lines are short; anything longer is not a body of
// byte ranges.
constexpr std::size_t kMaxLine = 1024;
// Lines are counted from the end of a part's bytes, so the blank, delimiter and head lines of the
// next part are counted together.
constexpr unsigned kMaxLinesBetweenParts = 16;

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
    const std::string type = lower(content_type);
    // The type is matched case-insensitively. The boundary itself is cut from the original text,
    // at the same offset, so its case is kept.
    if (!type.starts_with("multipart/byteranges")) return std::nullopt;
    const auto at = type.find("boundary=");
    if (at == std::string::npos) return std::nullopt;
    // 9 is the length of "boundary=".
    std::string_view value = content_type.substr(at + 9);
    value = value.substr(0, value.find(';'));
    value = trimmed(value, kFieldBlanks);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // An empty boundary, or one longer than 70 characters, is refused.
    if (value.empty() || value.size() > 70) return std::nullopt;
    return std::string(value);
}

MultipartRanges::MultipartRanges(std::string boundary, std::function<bool(const ContentRange&)> on_part,
                                 std::function<void(std::uint64_t, std::span<const std::uint8_t>)> on_bytes)
    : delimiter_("--" + boundary), on_part_(std::move(on_part)), on_bytes_(std::move(on_bytes)) {}

bool MultipartRanges::feed(std::span<const std::uint8_t> chunk) {
    while (!chunk.empty()) {
        if (state_ == State::Done) return true;  // the epilogue is ignored
        if (state_ == State::Bytes) {
            // Ranges are inclusive: for a range of 100-199 with next_ at 100, 100 bytes are left.
            const std::uint64_t left = range_->last + 1 - next_;
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
            on_bytes_(next_, chunk.first(n));
            next_ += n;
            chunk = chunk.subspan(n);
            if (next_ == range_->last + 1) {
                state_ = State::Delimiter;
                lines_ = 0;
            }
            continue;
        }
        const auto newline = std::find(chunk.begin(), chunk.end(), std::uint8_t{0x0A});
        const std::size_t n = static_cast<std::size_t>(newline - chunk.begin());
        // The check counts what is already held, so a line split across chunks is bounded too.
        if (line_.size() + n > kMaxLine) return false;
        line_.append(reinterpret_cast<const char*>(chunk.data()), n);
        // Without a line feed, the partial line waits in line_ for the next chunk.
        if (newline == chunk.end()) return true;
        chunk = chunk.subspan(n + 1);
        std::string_view text = line_;
        // A line ending in CR LF is handled like one ending in a bare LF.
        if (text.ends_with('\r')) text.remove_suffix(1);
        const bool ok = line(text);
        line_.clear();
        if (!ok) return false;
    }
    return true;
}

bool MultipartRanges::line(std::string_view text) {
    if (++lines_ > kMaxLinesBetweenParts) return false;
    if (state_ == State::Delimiter) {
        text = trimmed(text, kFieldBlanks);
        // Blank lines around a delimiter are allowed, but they still count toward the line limit.
        if (text.empty()) return true;
        if (text == delimiter_ + "--") {
            state_ = State::Done;
            return true;
        }
        if (text != delimiter_) return false;
        state_ = State::Head;
        // The previous part's range is cleared, so a part without its own Content-Range is refused
        // at the end of its head.
        range_.reset();
        return true;
    }
    // State::Head: header lines up to an empty one.
    if (text.empty()) {
        // A part whose range was refused by on_part stops the whole body.
        if (!range_ || !on_part_(*range_)) return false;
        next_ = range_->first;
        state_ = State::Bytes;
        return true;
    }
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    // Header names are matched case-insensitively; every other header is ignored.
    if (lower(text.substr(0, colon)) == "content-range") {
        range_ = parse_content_range(trimmed(text.substr(colon + 1), kFieldBlanks));
        if (!range_) return false;
    }
    return true;
}

}  // namespace korvel::updater
