/*
 * Builds an update package from blocks of the installed file plus byte ranges fetched from the
 * server. download_changed_blocks fetches and parses the control file, maps which package blocks
 * the installed file already holds, and hands the remaining ranges to RangeFetch, which sizes a
 * buffer to the package's length and fills it request by request. The found blocks are then copied
 * into the same buffer, and the whole is checked against the control file's SHA-1, hashed and
 * passed to accept_package. RangeFetch keeps per-request state (batch, parts, allowance, parser),
 * which run() resets before each request and which the HTTP callbacks begin(), receive() and
 * store() update.
 */
#include "updater/delta_download.h"

#include "updater/acceptance.h"
#include "updater/block_map.h"
#include "updater/byte_ranges.h"
#include "updater/multipart_ranges.h"
#include "updater/package_buffer.h"
#include "updater/sha1.h"

#include <algorithm>
#include <memory>

namespace korvel::updater {
namespace {

// Ranges asked for in one request, where the server answers several at once.
constexpr std::size_t kRangesPerRequest = 64;
// Requests that broke off are asked again this many times in all.
constexpr unsigned kBrokenRequests = 4;

// Every failure raised here is of class Other; a broken transfer's own error is passed on as the
// client reported it.
Failure fault(const std::string& text) { return {FailureClass::Other, text}; }

// The changed blocks as they arrive into the package buffer, request by
// request, with what is still missing.
class RangeFetch {
public:
    // The control file and on_chunk are held by reference, so both must outlive the RangeFetch, as
    // they do inside download_changed_blocks.
    RangeFetch(const ControlFile& control, std::vector<ByteRange> missing, const ChunkCallback& on_chunk)
        : control_(control), missing_(std::move(missing)), on_chunk_(on_chunk) {
        // needed_ is the total of the missing bytes and the denominator of every progress report;
        // ranges of 100 and 50 bytes give 150.
        for (const auto& range : missing_) needed_ += range.size();
    }

    // Leaves bytes_ empty; meant for once after run() succeeds, when every fetched range is in
    // place and the other blocks still await copy_found_blocks.
    std::vector<std::uint8_t> take_bytes() { return std::move(bytes_); }

    // Asks until every missing byte is in and the server has confirmed the
    // package's length.
    Status run(const HttpClient& client, const Url& url, const Headers& headers, const std::optional<ProgressBound>& bound) {
        // Reports 0 of needed_ before the first request, so the caller learns the total even when
        // nothing needs fetching.
        if (on_chunk_) on_chunk_(0, needed_);
        unsigned broken = 0;
        // bytes_ stays empty until a part passes begin_part, so even with no missing ranges one
        // request is made, which checks the package length on the server.
        while (!missing_.empty() || bytes_.empty()) {
            // With nothing missing, one byte confirms the length all the same.
            batch_ = missing_.empty() ? std::vector<ByteRange>{{control_.length - 1, control_.length - 1}}
                                      : std::vector<ByteRange>(missing_.begin(),
                                                               missing_.begin() + std::min(missing_.size(), several_ ? kRangesPerRequest : 1));
            // Each request starts with no parts, a fresh allowance and no parser, offset or
            // problem, so nothing from an earlier answer leaks into this one.
            parts_.clear();
            // The allowance is 4096 bytes plus each range's size and 512 for its part head; two
            // ranges of 1000 bytes allow 4096 + 2 × 1512 = 7120 body bytes.
            body_allowance_ = 4096;
            for (const auto& range : batch_) body_allowance_ += range.size() + 512;
            problem_.reset();
            multipart_.reset();
            single_.reset();
            retry_single_ = false;

            // The Range header goes on a copy, so the caller's headers are reused unchanged for
            // every request.
            Headers request = headers;
            request.emplace_back("Range", range_header(batch_));
            const HttpOutcome outcome = client.get(
                url, request, [&](const ResponseHead& head) { return begin(head); },
                [&](std::span<const std::uint8_t> chunk) { return receive(chunk); }, bound);
            // A refusal recorded by a callback outranks whatever the client reports, since it is
            // why the transfer was cut.
            if (problem_) return *problem_;
            // Taken before the error check, so bytes of a request that broke off midway still
            // count and only their remainder is asked again.
            const auto arrived = this->arrived();
            const bool progressed = !arrived.empty();
            missing_ = subtract(missing_, arrived);
            // A 200 to a multi-range request switches to one range per request and asks again at
            // once, without counting as a broken request.
            if (retry_single_) continue;
            if (outcome.error) {
                // A broken request that brought nothing fails at once; one that brought bytes is
                // asked again, and the fifth such break fails.
                if (!progressed || ++broken > kBrokenRequests) return *outcome.error;
                continue;
            }
            // A complete answer that added no byte would otherwise repeat the same ranges forever.
            if (!progressed) return fault("the server sent none of the byte ranges asked for");
        }
        return {};
    }

private:
    // Returning false ends the transfer; whether that is a failure is told by problem_ or
    // retry_single_, which run() checks afterwards.
    bool begin(const ResponseHead& head) {
        // A 200 to a single range, or one after several_ is off, is not retried and is refused
        // below as not 206.
        if (head.status == 200 && several_ && batch_.size() > 1) {
            // Not several ranges at once, perhaps one at a time.
            several_ = false;
            retry_single_ = true;
            return false;
        }
        if (head.status != 206) return refuse("the server answered byte ranges with status " + std::to_string(head.status));
        // A multipart content type with a boundary hands the body to MultipartRanges, which calls
        // begin_part for each part head and store for its bytes.
        if (head.content_type)
            if (const auto boundary = multipart_boundary(*head.content_type)) {
                multipart_.emplace(
                    *boundary, [this](const ContentRange& range) { return begin_part(range); },
                    [this](std::uint64_t offset, std::span<const std::uint8_t> bytes) { store(offset, bytes); });
                return true;
            }
        // A single-range 206 must say which bytes it carries.
        if (!head.content_range) return refuse("the server answered a byte range without Content-Range");
        if (!begin_part(*head.content_range)) return false;
        // The package offset where the next body chunk goes; receive advances it chunk by chunk.
        single_ = head.content_range->first;
        return true;
    }

    // A range the server is about to send: one that was asked, of a package
    // of the length the control file names.
    bool begin_part(const ContentRange& range) {
        // Every part must describe a package of exactly control_.length bytes, the size the buffer
        // is given.
        if (range.complete != control_.length)
            return refuse("the package on the server is not the length the control file names");
        // A part passes when it lies inside one requested range, so a smaller part within a range
        // is accepted too.
        const bool asked = std::any_of(batch_.begin(), batch_.end(),
                                       [&](const ByteRange& b) { return range.first >= b.first && range.last <= b.last; });
        if (!asked) return refuse("the server sent a byte range that was not asked for");
        // The buffer is sized to the whole package once, on the first accepted part, and kept for
        // every later request.
        if (bytes_.empty()) {
            reserve_package_buffer(bytes_, control_.length);
            bytes_.resize(control_.length);
        }
        // next starts at first: nothing of this part has arrived yet.
        parts_.push_back({range.first, range.last, range.first});
        return true;
    }

    bool receive(std::span<const std::uint8_t> chunk) {
        // The ranges asked for, with their part heads, and no more: a server
        // that goes on sending is cut off.
        if (chunk.size() > body_allowance_) return refuse("the server sent more than the byte ranges asked for");
        // Every chunk counts against the allowance, part heads and boundaries included.
        body_allowance_ -= chunk.size();
        // feed returning false means either a callback refused (problem_ is already set) or the
        // multipart text itself is malformed.
        if (multipart_) {
            if (multipart_->feed(chunk)) return true;
            return problem_ ? false : refuse("the server's answer of several byte ranges is malformed");
        }
        if (!single_) return false;
        store(*single_, chunk);
        *single_ += chunk.size();
        return true;
    }

    // Writes only into the last begun part, so bytes always belong to the part whose head came
    // before them.
    void store(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
        Part& part = parts_.back();
        // A body longer than its range is cut at the range's end.
        const std::uint64_t end = std::min<std::uint64_t>(offset + bytes.size(), part.last + 1);
        // A chunk that starts at or past the part's end adds nothing.
        if (end <= offset) return;
        // Part 100–199 with a 50-byte chunk at offset 180 gives end = min(230, 200) = 200: 20
        // bytes are copied and next becomes 200.
        std::copy_n(bytes.begin(), end - offset, bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
        part.next = end;
        received_ += end - offset;
        // Progress is capped at needed_, because the one-byte length check adds a byte that was
        // never missing.
        if (on_chunk_) on_chunk_(std::min(received_, needed_), needed_);
    }

    // The bytes that arrived in this request.
    std::vector<ByteRange> arrived() const {
        // Each part yields the span from its first byte to the last one stored; part 100–199 with
        // next 150 gives 100–149, and a part with no bytes yields nothing.
        std::vector<ByteRange> ranges;
        for (const auto& part : parts_)
            if (part.next > part.first) ranges.push_back({part.first, part.next - 1});
        return ranges;
    }

    // Records the reason and returns false, so a callback can refuse and end the transfer in one
    // step.
    bool refuse(const std::string& why) {
        problem_ = fault(why);
        return false;
    }

    const ControlFile& control_;
    std::vector<ByteRange> missing_;
    const ChunkCallback& on_chunk_;
    std::uint64_t needed_ = 0;
    std::uint64_t received_ = 0;
    std::vector<std::uint8_t> bytes_;
    // Once a server answers a multi-range request with 200, several_ stays off for the rest of the
    // fetch.
    bool several_ = true;

    // The request under way.
    std::vector<ByteRange> batch_;
    struct Part {
        std::uint64_t first, last;  // as the server named it
        std::uint64_t next;         // the offset of the next byte to come
    };
    // One entry per part head accepted in this request, in order of arrival.
    std::vector<Part> parts_;
    std::uint64_t body_allowance_ = 0;  // body bytes this answer may still bring
    std::optional<Failure> problem_;
    std::optional<MultipartRanges> multipart_;
    std::optional<std::uint64_t> single_;  // the package offset of the next byte of a single range
    // Set by begin() to make run() ask again at once with a single range.
    bool retry_single_ = false;
};

}  // namespace

Result<Url> control_file_url(const Url& package_url) {
    const std::string& text = package_url.str();
    // npos is the largest size_t, so min picks the earlier marker and is npos only when neither is
    // present.
    const auto path_end = std::min(text.find('?'), text.find('#'));
    if (path_end == std::string::npos) return Url::parse(text + ".zsync");
    return Url::parse(text.substr(0, path_end) + ".zsync" + text.substr(path_end));
}

// The body is gathered in memory, capped twice: by a declared Content-Length and by the running
// total of received chunks.
Result<ControlFile> fetch_control_file(const UpdateOffer& offer, const HttpClient& client, const Headers& headers,
                                       const std::optional<ProgressBound>& bound) {
    const auto control_url = control_file_url(offer.download_url);
    if (!control_url) return control_url.failure();
    const Url& url = *control_url;
    std::optional<long> status;
    bool too_large = false;
    std::vector<std::uint8_t> body;
    const HttpOutcome outcome = client.get(
        url, headers,
        [&](const ResponseHead& head) {
            // Any status outside 200–299 ends the transfer before its body and is reported with
            // that status.
            if (head.status < 200 || head.status > 299) {
                status = head.status;
                return false;
            }
            // A declared length over the cap stops the transfer before any body byte.
            too_large = head.content_length && *head.content_length > kMaxControlFileBytes;
            return !too_large;
        },
        [&](std::span<const std::uint8_t> chunk) {
            // Checked per chunk as well, since a response may lack a Content-Length or send more
            // than it declares.
            too_large = body.size() + chunk.size() > kMaxControlFileBytes;
            if (!too_large) body.insert(body.end(), chunk.begin(), chunk.end());
            return !too_large;
        },
        bound);
    // The callbacks' findings are checked first so that the message names the cause of the stop.
    if (status) return fault("no control file at " + url.str() + " (status " + std::to_string(*status) + ")");
    if (too_large) return fault("the control file at " + url.str() + " is larger than " + std::to_string(kMaxControlFileBytes) + " bytes");
    if (outcome.error) return *outcome.error;
    return parse_control_file(body);
}

Result<HashedPackage> download_changed_blocks(const UpdateOffer& offer, const HttpClient& client, const Headers& headers,
                                              const std::optional<ProgressBound>& bound, const ChunkCallback& on_chunk) {
    const auto control = fetch_control_file(offer, client, headers, bound);
    if (!control) return control.failure();
    const auto map = map_blocks(*control, offer.executable_path);
    if (!map) return map.failure();

    // RangeFetch is given only the ranges the installed file lacks.
    RangeFetch fetch(*control, missing_ranges(*control, *map), on_chunk);
    if (auto fetched = fetch.run(client, offer.download_url, headers, bound); !fetched) return fetched.failure();
    std::vector<std::uint8_t> bytes = fetch.take_bytes();
    // The blocks found in the installed file are copied into the gaps the fetched ranges left.
    if (auto copied = copy_found_blocks(*control, *map, offer.executable_path, bytes); !copied) return copied.failure();
    // The SHA-1 covers the assembled whole, so a wrong block from either source fails here.
    if (sha1_of(bytes) != control->sha1) return fault("the assembled package is not the one its control file names (SHA-1)");

    // Acceptance runs on the hashed package, the same step a whole download goes through.
    HashedPackage package = HashedPackage::hash(std::move(bytes));
    if (auto accepted = accept_package(offer, package); !accepted) return accepted.failure();
    return package;
}

}  // namespace korvel::updater
