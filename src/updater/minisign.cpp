/*
 * Reads and checks minisign public keys and signatures. The text is split into lines, and the
 * base64 lines are decoded by a strict decoder that refuses bad symbols, bad padding and non-zero
 * leftover bits. Each decoded line must have a fixed size, and its bytes are cut into algorithm
 * tag, key id and key or signature. Verification first requires matching key ids, then checks the
 * Ed25519 signature over the data or its BLAKE2b digest, then checks the global signature over the
 * signature plus the trusted comment. On success it returns the trusted comment. The public
 * functions wrap throwing helpers with result_of, so errors arrive as Result failures.
 */
#include "updater/minisign.h"

#include "files/utf8.h"
#include "updater/sodium_start.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace korvel::updater {
namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kUnsupportedAlgorithm = "This signature algorithm is not supported by this implementation";
constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";

[[noreturn]] void signature_error(std::string_view message) {
    throw UpdaterError(FailureClass::Signature, std::string(message));
}

void ensure_sodium() {
    // Verification is refused outright when sodium_started reports false.
    if (!sodium_started()) signature_error("The cryptography library could not be initialised");
}

// Standard alphabet only: '-', '_' and '=' all give -1, and '=' is handled by the caller.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Printable ASCII is shown quoted; anything else is shown as hex, so a tab appears as 0x09.
std::string show_symbol(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x21 && u < 0x7F) return std::string("'") + c + "'";
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", u);
    return buf;
}

// The lines of a minisign file; one final line feed is allowed, and a
// carriage return before a line feed is dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // Only one trailing line feed is removed. "a\nb\n\n" gives the lines "a", "b" and "", and an
    // empty text gives a single empty line.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

// A base64 line of a minisign file that must hold exactly `size` bytes.
std::vector<std::uint8_t> decode_line(std::string_view line, std::size_t size) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = decode_base64(line);
    } catch (const Base64Error&) {
        signature_error(kInvalidEncoding);
    }
    // A well-formed line of the wrong length is reported the same way as bad base64.
    if (bytes.size() != size) signature_error(kInvalidEncoding);
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> decode_base64(std::string_view text) {
    std::size_t data_length = 0;
    // data_length ends at the first '=' (or at the end of the text), and every symbol before it
    // must be valid.
    while (data_length < text.size() && text[data_length] != '=') {
        if (base64_value(text[data_length]) < 0)
            throw Base64Error(Base64ErrorKind::InvalidSymbol, data_length,
                              "invalid base64 symbol " + show_symbol(text[data_length]) + " at offset " +
                                  std::to_string(data_length));
        ++data_length;
    }
    // After the first '=', only '=' may follow. A valid symbol there is a padding error; an
    // invalid one is reported as a symbol error.
    for (std::size_t i = data_length; i < text.size(); ++i) {
        if (text[i] == '=') continue;
        if (base64_value(text[i]) < 0)
            throw Base64Error(Base64ErrorKind::InvalidSymbol, i,
                              "invalid base64 symbol " + show_symbol(text[i]) + " at offset " + std::to_string(i));
        throw Base64Error(Base64ErrorKind::InvalidPadding, i, "invalid base64 padding");
    }
    // A lone leftover symbol carries 6 bits, less than one byte.
    if (data_length % 4 == 1) throw Base64Error(Base64ErrorKind::InvalidLength, 0, "invalid base64 length");
    const std::size_t padding = text.size() - data_length;
    // The padding must bring the length to a multiple of 4. For example, 6 data symbols need
    // exactly 2 '=', so unpadded input is refused.
    if (padding != (4 - data_length % 4) % 4)
        throw Base64Error(Base64ErrorKind::InvalidPadding, data_length, "invalid base64 padding");

    // The unused low bits of the last symbol must be zero.
    if (data_length % 4 != 0) {
        const int last = base64_value(text[data_length - 1]);
        // Two leftover symbols carry 12 bits, one byte plus 4 unused bits. Three carry 18 bits,
        // two bytes plus 2 unused bits.
        const int unused_mask = data_length % 4 == 2 ? 0x0F : 0x03;
        if (last & unused_mask)
            throw Base64Error(Base64ErrorKind::InvalidLastSymbol, data_length - 1,
                              "invalid last base64 symbol " + show_symbol(text[data_length - 1]) + " at offset " +
                                  std::to_string(data_length - 1));
    }

    std::vector<std::uint8_t> out;
    out.reserve(data_length * 3 / 4);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < data_length; ++i) {
        // The buffer never holds more than 12 pending bits, and older bits shifted out are never
        // read again, because each byte is masked with 0xFF.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(base64_value(text[i]));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

namespace {

std::string decode_text(std::string_view base64_text) {
    // A Base64Error thrown here is not caught in this function; only bytes that are not UTF-8 get
    // the signature error below.
    const std::vector<std::uint8_t> bytes = decode_base64(base64_text);
    if (!files::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        signature_error("The signature " + std::string(base64_text) +
                        " could not be decoded, please check if it is a valid base64 string. The signature must be "
                        "the contents of the `.sig` file generated by the korvel-release bundler, as a string.");
    return std::string(bytes.begin(), bytes.end());
}

MinisignPublicKey read_public_key(std::string_view text) {
    const auto lines = split_lines(text);
    // A public key file is a comment line followed by one key line.
    if (lines.size() != 2) signature_error(kInvalidEncoding);
    // 42 bytes: a 2-byte algorithm tag, an 8-byte key id and a 32-byte key, matching the copies
    // below.
    const auto bytes = decode_line(lines[1], 42);
    // Both algorithm tags are accepted for a key; only the signature decides whether the data is
    // prehashed.
    if (!(bytes[0] == 'E' && (bytes[1] == 'd' || bytes[1] == 'D'))) signature_error(kUnsupportedAlgorithm);
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), bytes.data() + 2, 8);
    std::memcpy(key.key.data(), bytes.data() + 10, 32);
    return key;
}

MinisignSignature read_signature(std::string_view text) {
    const auto lines = split_lines(text);
    // A signature file is an untrusted comment, the signature line, the trusted comment line and
    // the global signature line.
    if (lines.size() != 4) signature_error(kInvalidEncoding);
    // 74 bytes: a 2-byte tag, an 8-byte key id and a 64-byte signature.
    const auto bytes = decode_line(lines[1], 74);
    if (!lines[2].starts_with(kTrustedCommentPrefix)) signature_error(kInvalidEncoding);
    const auto global = decode_line(lines[3], 64);
    MinisignSignature sig;
    if (bytes[0] == 'E' && bytes[1] == 'D') {
        sig.prehashed = true;
    } else if (bytes[0] == 'E' && bytes[1] == 'd') {
        sig.prehashed = false;
    } else {
        signature_error(kUnsupportedAlgorithm);
    }
    std::memcpy(sig.key_id.data(), bytes.data() + 2, 8);
    std::memcpy(sig.signature.data(), bytes.data() + 10, 64);
    // The prefix is removed; the global signature below is checked over the text after it.
    sig.trusted_comment = std::string(lines[2].substr(kTrustedCommentPrefix.size()));
    std::memcpy(sig.global_signature.data(), global.data(), 64);
    return sig;
}

std::string verify_or_throw(const MinisignPublicKey& key, const MinisignSignature& signature,
                            std::span<const std::uint8_t> data, const Blake2bDigest& digest) {
    ensure_sodium();
    if (key.key_id != signature.key_id)
        signature_error("The signature was created with a different key than the one provided");

    // In the prehashed form, the signature covers the 64-byte digest passed in and `data` is
    // ignored; otherwise it covers the data itself and the digest is ignored.
    const bool valid =
        signature.prehashed
            ? crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) == 0
            : crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data()) == 0;
    if (!valid) signature_error("The signature verification failed");

    // The global message is the 64 signature bytes followed by the trusted comment, so changing
    // the comment breaks this check.
    std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                    key.key.data()) != 0)
        signature_error("The signature verification failed");
    return signature.trusted_comment;
}

}  // namespace

Result<std::string> decode_minisign_text(std::string_view base64_text) {
    return result_of([&] { return decode_text(base64_text); });
}

Result<MinisignPublicKey> parse_public_key(std::string_view text) {
    return result_of([&] { return read_public_key(text); });
}

Result<MinisignSignature> parse_signature(std::string_view text) {
    return result_of([&] { return read_signature(text); });
}

Result<std::string> verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                           std::span<const std::uint8_t> data) {
    if (key.key_id != signature.key_id)
        return Failure{FailureClass::Signature, "The signature was created with a different key than the one provided"};
    // The key ids are compared before hashing, so a wrong key costs no pass over the whole
    // package. The non-prehashed form passes an unused empty digest.
    return verify(key, signature, data, signature.prehashed ? blake2b_of(data) : Blake2bDigest{});
}

Result<std::string> verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                           std::span<const std::uint8_t> data, const Blake2bDigest& digest) {
    return result_of([&] { return verify_or_throw(key, signature, data, digest); });
}

// The trusted comment is split on tabs, and the first field starting with "version:" gives its
// remainder. For "a:1\tversion:1.4.0\tb:2" the result is "1.4.0", and nothing is returned when no
// field matches.
std::optional<std::string_view> first_version_field(std::string_view trusted_comment) {
    constexpr std::string_view kVersion = "version:";
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = trusted_comment.find('\t', start);
        const std::string_view field =
            trusted_comment.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        if (field.starts_with(kVersion)) return field.substr(kVersion.size());
        if (tab == std::string_view::npos) return std::nullopt;
        start = tab + 1;
    }
}

}  // namespace korvel::updater
