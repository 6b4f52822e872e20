// Minisign key pairs and signatures made by the real minisign command, in the
// form the application receives them (base64 of the key or signature file).
#pragma once

#include "support/scratch_dir.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace korvel::testing {

// Standard base64 with padding.
std::string base64_encode(std::string_view bytes);

class MinisignKeyPair {
public:
    // Generates a key pair without a password.
    MinisignKeyPair();

    // Base64 of the public-key file, as the `pubkey` setting holds it.
    std::string pubkey_base64() const;
    // The public-key file's text.
    std::string pubkey_text() const;

    // Signs `content` with the trusted comment given (tab-separated fields) and
    // returns the signature file's text. `legacy` makes an "Ed" signature over
    // the bytes themselves instead of the prehashed "ED" one.
    std::string sign_text(std::string_view content, const std::string& trusted_comment, bool legacy = false) const;
    // The same, as base64 (what a manifest's `signature` holds).
    std::string sign(std::string_view content, const std::string& trusted_comment, bool legacy = false) const;

    // The signature file for a file on disk.
    std::filesystem::path sign_file(const std::filesystem::path& file, const std::string& trusted_comment,
                                    bool legacy = false) const;

private:
    ScratchDir dir_;
};

}  // namespace korvel::testing
