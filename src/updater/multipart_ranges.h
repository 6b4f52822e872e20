// The body of a 206 answer to a request for several byte ranges
// ("multipart/byteranges"): parts, each a short head with its Content-Range,
// then that range's bytes, between boundary lines. Read as it arrives.
#pragma once

#include "updater/content_range.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvel::updater {

// The boundary named by a "multipart/byteranges; boundary=..." Content-Type;
// nothing for any other type.
std::optional<std::string> multipart_boundary(std::string_view content_type);

class MultipartRanges {
public:
    // `on_part` learns each part's range before its bytes and may refuse it;
    // `on_bytes` receives the bytes with the package offset of the first.
    MultipartRanges(std::string boundary, std::function<bool(const ContentRange&)> on_part,
                    std::function<void(std::uint64_t offset, std::span<const std::uint8_t>)> on_bytes);

    // False when the body is malformed or a part was refused: stop reading.
    bool feed(std::span<const std::uint8_t> chunk);
    // The closing boundary has arrived.
    bool complete() const { return state_ == State::Done; }

private:
    enum class State { Delimiter, Head, Bytes, Done };
    bool line(std::string_view text);

    std::string delimiter_;
    std::function<bool(const ContentRange&)> on_part_;
    std::function<void(std::uint64_t, std::span<const std::uint8_t>)> on_bytes_;
    State state_ = State::Delimiter;
    std::string line_;
    unsigned lines_ = 0;  // lines since the last part's bytes, bounded
    std::optional<ContentRange> range_;
    std::uint64_t next_ = 0;  // package offset of the next byte of the part
};

}  // namespace korvel::updater
