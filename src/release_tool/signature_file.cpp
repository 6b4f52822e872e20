#include "release_tool/signature_file.h"

#include "files/whole_file.h"
#include "updater/error.h"
#include "updater/minisign.h"

#include <sodium.h>


namespace korvel::release_tool {

std::string signature_file_base64(const std::string& path) {
    const auto read = files::read_whole_file(path, files::kAnySize);
    if (!read) throw updater::UpdaterError(updater::FailureClass::Reachability, "cannot read the signature file " + path);
    const std::string& content = *read;
    try {
        updater::parse_signature(content);
    } catch (const updater::UpdaterError& e) {
        throw updater::UpdaterError(updater::FailureClass::Signature,
                                    path + " is not a minisign signature file: " + e.what());
    }
    std::string encoded(sodium_base64_ENCODED_LEN(content.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(content.data()),
                      content.size(), sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(encoded.size() - 1);  // the terminating NUL
    return encoded;
}

}  // namespace korvel::release_tool
