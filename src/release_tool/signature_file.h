// Minisign signature files as a release manifest carries them.
#pragma once

#include "result/result.h"

#include <string>

namespace korvel::release_tool {

// Reads a signature file as `minisign -S` writes it, checks that it is one,
// and returns its base64 (what a manifest's `signature` holds). Fails
// (Reachability) when the file cannot be read, (Signature) when it is not a
// minisign signature file.
Result<std::string> signature_file_base64(const std::string& path);

}  // namespace korvel::release_tool
