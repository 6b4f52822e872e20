/*
 * Creates minisign keys and signatures by running the minisign command, working in a private
 * scratch directory per key pair, and reads back the files it wrote. The constructor generates
 * k.pub and k.key, and every signing method names those paths. sign calls sign_text, which writes
 * the content to a new file and signs it through sign_file. base64_encode turns the key or
 * signature text into the form the application receives.
 */
#include "support/minisign_fixture.h"

#include "support/process.h"

#include <atomic>

namespace korvel::testing {

// Packs three input bytes into a 24-bit value and emits four 6-bit indexes into the standard
// alphabet; one or two leftover bytes are zero-filled and padded with "=".
std::string base64_encode(std::string_view bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0}) out += alphabet[(v >> shift) & 63];
    }
    // One byte left, e.g. "M" (0x4D), gives indexes 19 and 16, so "TQ=="; two left, e.g. "Ma"
    // (0x4D6100), gives "TWE="; empty input gives an empty string.
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

MinisignKeyPair::MinisignKeyPair() {
    run_checked({"minisign", "-G", "-W", "-p", dir_ / "k.pub", "-s", dir_ / "k.key"});
}

std::string MinisignKeyPair::pubkey_text() const { return read_file(dir_ / "k.pub"); }

std::string MinisignKeyPair::pubkey_base64() const { return base64_encode(pubkey_text()); }

std::filesystem::path MinisignKeyPair::sign_file(const std::filesystem::path& file, const std::string& trusted_comment,
                                                 bool legacy) const {
    const auto signature = std::filesystem::path(file.string() + ".minisig");
    std::vector<std::string> argv = {"minisign", "-S", "-s", dir_ / "k.key", "-m", file, "-x", signature, "-t",
                                     trusted_comment};
    // The -l flag makes minisign write the legacy signature instead of the prehashed one.
    if (legacy) argv.push_back("-l");
    run_checked(argv);
    return signature;
}

std::string MinisignKeyPair::sign_text(std::string_view content, const std::string& trusted_comment, bool legacy) const {
    // One counter is shared by every key pair and thread, so each call writes to a file name not
    // used before in this process and never overwrites an earlier call's file.
    static std::atomic<int> counter{0};
    const auto file = dir_.write("package-" + std::to_string(counter++), content);
    return read_file(sign_file(file, trusted_comment, legacy));
}

std::string MinisignKeyPair::sign(std::string_view content, const std::string& trusted_comment, bool legacy) const {
    return base64_encode(sign_text(content, trusted_comment, legacy));
}

}  // namespace korvel::testing
