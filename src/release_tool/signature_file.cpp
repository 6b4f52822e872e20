/*
 * Turns a minisign signature file on disk into the base64 text a manifest carries. The whole file
 * is read with no size cap and parsed only to reject anything that is not a signature, then its
 * unchanged bytes are encoded.
 */
#include "release_tool/signature_file.h"

#include "files/whole_file.h"
#include "updater/minisign.h"

#include <sodium.h>


namespace korvel::release_tool {

Result<std::string> signature_file_base64(const std::string& path) {
    const auto read = files::read_whole_file(path, files::kAnySize);
    if (!read) return Failure{FailureClass::Reachability, "cannot read the signature file " + path};
    const std::string& content = *read;
    if (const auto parsed = updater::parse_signature(content); !parsed)
        return Failure{FailureClass::Signature, path + " is not a minisign signature file: " + parsed.failure().text};
    std::string encoded(sodium_base64_ENCODED_LEN(content.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(content.data()),
                      content.size(), sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts libsodium's terminating NUL: 3 bytes give 5, which is four
    // characters plus the terminator.
    encoded.resize(encoded.size() - 1);  // the terminating NUL
    return encoded;
}

}  // namespace korvel::release_tool
