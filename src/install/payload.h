// The payload finder: the executable inside an update package that is an
// archive.
#pragma once

#include "install/archive_entries.h"
#include "result/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace korvel::install {

// True when the last component of `path` has the extension "AppImage" (exact
// spelling): the part after its last dot, where a name whose only dot is its
// first character has none. Trailing slashes are ignored.
bool has_appimage_extension(std::string_view path);

// Receives the payload piece by piece; a failure stops the search.
using PayloadSink = std::function<Status(std::span<const std::uint8_t>)>;

struct PayloadSearch {
    enum class Outcome {
        Found,       // the whole entry went to the sink
        NotFound,    // no entry qualifies
        TooLarge,    // the entry is larger than kMaxPackageBytes
        Unreadable,  // the entry's data could not be read; `error` is the archive reader's text
        Stopped,     // the sink failed; `stop` is its failure
    };
    Outcome outcome = Outcome::NotFound;
    mode_t mode = 0;    // Found: the entry's permission bits (mode & 0777)
    std::optional<std::string> error;  // Unreadable: what the reader said, when it said anything
    std::optional<Failure> stop;       // Stopped: the sink's failure
};

// Streams the first qualifying entry of `archive` into `sink`: for a gzip
// tar, the first regular-file entry whose path has the AppImage extension;
// for a zip archive, the first file in central-directory order whose name
// ends in ".msi", ".exe" or ".AppImage". Entries whose header cannot be read
// are skipped; only the first qualifying entry is tried.
PayloadSearch stream_payload(std::span<const std::uint8_t> archive, ArchiveEntries::Format format,
                             const PayloadSink& sink);

// The payload of a staged package when it is an archive (a gzip stream or a
// zip archive), read whole; nothing when the package is not such an archive,
// cannot be read, or holds no qualifying entry within kMaxPackageBytes: the
// package itself is then the payload.
std::optional<std::vector<std::uint8_t>> extract_payload(std::span<const std::uint8_t> package);

}  // namespace korvel::install
