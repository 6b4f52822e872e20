// The body of an answer of several byte ranges, boundary "B": the reader
// never throws, hands on only bytes of the part it announced, never more
// bytes than came, and reads the same whether the body comes whole or cut in
// two at any point.
#include "fuzz_target.h"

#include "updater/multipart_ranges.h"

#include <string>

using namespace korvel;

namespace {

struct Reading {
    bool ok = true;
    std::string log;  // parts and bytes as they were handed on
};

Reading read(std::span<const std::uint8_t> body, std::size_t cut) {
    Reading reading;
    std::optional<updater::ContentRange> part;
    std::uint64_t handed = 0;
    updater::MultipartRanges reader(
        "B",
        [&](const updater::ContentRange& range) {
            part = range;
            reading.log += "part " + std::to_string(range.first) + "-" + std::to_string(range.last) + ";";
            return range.last - range.first < (1u << 20);
        },
        [&](std::uint64_t offset, std::span<const std::uint8_t> bytes) {
            KORVEL_FUZZ_CHECK(part && offset >= part->first && offset + bytes.size() <= part->last + 1);
            handed += bytes.size();
            reading.log.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        });
    reading.ok = reader.feed(body.first(cut)) && reader.feed(body.subspan(cut));
    KORVEL_FUZZ_CHECK(handed <= body.size());
    if (reading.ok) reading.log += reader.complete() ? "complete" : "open";
    return reading;
}

}  // namespace

KORVEL_FUZZ_TARGET(multipart_ranges) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> body(data + 1, size - 1);
    const Reading whole = read(body, body.size());
    const Reading cut = read(body, data[0] % (body.size() + 1));
    KORVEL_FUZZ_CHECK(whole.ok == cut.ok);
    if (whole.ok) KORVEL_FUZZ_CHECK(whole.log == cut.log);
    return 0;
}
