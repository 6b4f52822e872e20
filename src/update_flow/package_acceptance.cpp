/*
 * Decides whether downloaded bytes are an acceptable package. The key and signature are decoded
 * and parsed, the signature is verified over the bytes or over a known digest, and the signed
 * version, if there is one, must match the expected one. Both public overloads funnel into one
 * function that turns every failure into false.
 */
#include "update_flow/package_acceptance.h"

#include "updater/minisign.h"

namespace korvel::update_flow {
namespace {

std::string_view normalised_version(std::string_view text) {
    constexpr std::string_view kWhitespace = " \t\n\r\f\v";
    auto first = text.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos) return {};
    // Trims both ends, then drops every leading 'v': " vv0.3.0\n" becomes "0.3.0", and
    // all-whitespace text becomes empty.
    text = text.substr(first, text.find_last_not_of(kWhitespace) - first + 1);
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    return text;
}

// `digest`, when given, is the BLAKE2b-512 digest of `package`.
bool accepted(std::span<const std::uint8_t> package, const updater::Blake2bDigest* digest, std::string_view signature,
              std::string_view pubkey, std::string_view expected_version) {
    const auto key_text = updater::decode_minisign_text(pubkey);
    if (!key_text) return false;
    const auto key = updater::parse_public_key(*key_text);
    if (!key) return false;
    const auto signature_text = updater::decode_minisign_text(signature);
    if (!signature_text) return false;
    const auto parsed_signature = updater::parse_signature(*signature_text);
    if (!parsed_signature) return false;
    // The digest form of verify is chosen only when a digest was supplied; the package bytes are
    // passed either way.
    const auto trusted_comment = digest ? updater::verify(*key, *parsed_signature, package, *digest)
                                        : updater::verify(*key, *parsed_signature, package);
    if (!trusted_comment) return false;
    auto signed_version = updater::first_version_field(*trusted_comment);
    // A trusted comment without a version field accepts any expected version.
    if (!signed_version) return true;
    return normalised_version(*signed_version) == normalised_version(expected_version);
}

}  // namespace

bool package_accepted(std::span<const std::uint8_t> package, std::string_view signature, std::string_view pubkey,
                      std::string_view expected_version) {
    return accepted(package, nullptr, signature, pubkey, expected_version);
}

bool package_accepted(const updater::HashedPackage& package, std::string_view signature, std::string_view pubkey,
                      std::string_view expected_version) {
    return accepted(package.bytes(), &package.digest(), signature, pubkey, expected_version);
}

}  // namespace korvel::update_flow
