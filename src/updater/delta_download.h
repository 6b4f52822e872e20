// The package of an AppImage update built from the installed application file
// and the blocks it lacks: the control file beside the package says which
// blocks the package is made of, the installed file gives those it holds, and
// the rest is asked for with byte ranges. The result is accepted by its
// signature exactly like a whole download; nothing else makes it trusted.
#pragma once

#include "result/result.h"
#include "updater/control_file.h"
#include "updater/http_client.h"
#include "updater/offer.h"
#include "updater/package_digest.h"
#include "updater/updater.h"

#include <optional>

namespace korvel::updater {

// Where the control file of a package is published: the package URL with
// ".zsync" after its path.
Result<Url> control_file_url(const Url& package_url);

// Fetches and reads the control file of the offer's package (at most
// kMaxControlFileBytes). Fails when there is none (any status outside
// 200-299, 404 included), when it cannot be had, or when it is not one.
Result<ControlFile> fetch_control_file(const UpdateOffer& offer, const HttpClient& client, const Headers& headers,
                                       const std::optional<ProgressBound>& bound);

// The offer's package, assembled and accepted (accept_package()); `on_chunk`
// counts the bytes of the changed blocks as they arrive, against the total
// of them. Fails, with what went wrong, when there is no usable control file,
// the installed file cannot be read, the server does not answer byte ranges
// of the package the control file describes, the assembled bytes are not the
// package the control file names, or their signature is refused: the caller
// then downloads the whole package.
Result<HashedPackage> download_changed_blocks(const UpdateOffer& offer, const HttpClient& client, const Headers& headers,
                                              const std::optional<ProgressBound>& bound, const ChunkCallback& on_chunk);

}  // namespace korvel::updater
