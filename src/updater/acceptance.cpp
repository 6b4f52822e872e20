/*
 * Verifies an update package's minisign signature with a public key, then matches the version
 * named in the signature's trusted comment against the announced one. accept throws UpdaterError,
 * and the accept_package overloads turn it into a Status through result_of. accepted gives a plain
 * bool for package_accepted without throwing. Both paths take an optional precomputed BLAKE2b-512
 * digest so the bytes need not be hashed again.
 */
#include "updater/acceptance.h"

#include "updater/minisign.h"
#include "updater/semver.h"

namespace korvel::updater {
namespace {

// Whether the version the signature names is the announced one.
bool same_version(std::string_view signed_version, std::string_view announced) {
    // When both texts parse as SemVer they are compared as versions; otherwise the raw texts must
    // match exactly.
    const auto s = SemVer::try_parse(signed_version);
    const auto a = SemVer::try_parse(announced);
    if (s && a) return *s == *a;
    return signed_version == announced;
}

// `digest`, when given, is the BLAKE2b-512 digest of `package`; `held` says
// whether the bytes themselves are there too.
void accept(const AcceptanceInput& input, std::span<const std::uint8_t> package, const Blake2bDigest* digest,
            bool held = true) {
    // Any decode or parse failure of the key or the signature throws through value_or_throw before
    // anything is verified.
    const MinisignPublicKey key = value_or_throw(parse_public_key(value_or_throw(decode_minisign_text(input.pubkey))));
    const MinisignSignature signature =
        value_or_throw(parse_signature(value_or_throw(decode_minisign_text(input.signature))));
    // With only a digest held, a signature from this key that is not prehashed is rejected here as
    // a signature failure, before verify runs. A signature with a different key id falls through
    // to verify.
    if (!held && !signature.prehashed && key.key_id == signature.key_id)
        throw UpdaterError(FailureClass::Signature, "The signature verification failed");
    const std::string trusted_comment =
        value_or_throw(digest ? verify(key, signature, package, *digest) : verify(key, signature, package));

    // A comment without a version field is accepted unless require_signed_version demands one.
    const auto signed_version = first_version_field(trusted_comment);
    if (!signed_version) {
        if (input.require_signed_version)
            throw UpdaterError(FailureClass::Other,
                               "The update signature does not specify the version it was signed for, which "
                               "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
                               "`requireSignedVersion`.");
        return;
    }
    // "1.2.0" signed against "1.2.0" announced passes. "1.2.0" against "1.3.0" throws and names
    // both versions.
    if (!same_version(*signed_version, input.announced_version))
        throw UpdaterError(FailureClass::Other,
                           "The update was signed for version " + std::string(*signed_version) +
                               " but the update endpoint announced version " + std::string(input.announced_version) +
                               ". The endpoint response may have been tampered with to force installing a different "
                               "release.");
}

// Same trimming as version_key: "  v1.2 " becomes "1.2".
std::string_view normalised_version(std::string_view text) {
    constexpr std::string_view kWhitespace = " \t\n\r\f\v";
    auto first = text.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos) return {};
    text = text.substr(first, text.find_last_not_of(kWhitespace) - first + 1);
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    return text;
}

// The service's check; `digest`, when given, is the BLAKE2b-512 digest of
// `package`.
bool accepted(std::span<const std::uint8_t> package, const Blake2bDigest* digest, std::string_view signature,
              std::string_view pubkey, std::string_view expected_version) {
    // Every decode, parse or verify failure gives false instead of an error. A trusted comment
    // with no version field is accepted whatever the expected version is.
    const auto key_text = decode_minisign_text(pubkey);
    if (!key_text) return false;
    const auto key = parse_public_key(*key_text);
    if (!key) return false;
    const auto signature_text = decode_minisign_text(signature);
    if (!signature_text) return false;
    const auto parsed_signature = parse_signature(*signature_text);
    if (!parsed_signature) return false;
    const auto trusted_comment =
        digest ? verify(*key, *parsed_signature, package, *digest) : verify(*key, *parsed_signature, package);
    if (!trusted_comment) return false;
    auto signed_version = first_version_field(*trusted_comment);
    if (!signed_version) return true;
    // Plain text comparison after normalising, with no SemVer parsing: "v1.2.0" matches "1.2.0",
    // but "1.2" does not match "1.2.0".
    return normalised_version(*signed_version) == normalised_version(expected_version);
}

}  // namespace

Status accept_package(const AcceptanceInput& input, std::span<const std::uint8_t> package) {
    return result_of([&] { accept(input, package, nullptr); });
}

Status accept_package(const AcceptanceInput& input, const HashedPackage& package) {
    return result_of([&] { accept(input, package.bytes(), &package.digest()); });
}

// Passes an empty span and held=false, so only the digest is verified.
Status accept_package_digest(const AcceptanceInput& input, const Blake2bDigest& digest) {
    return result_of([&] { accept(input, {}, &digest, false); });
}

// Builds the AcceptanceInput from the offer's pubkey, signature, version and
// require_signed_version, in that order.
Status accept_package(const UpdateOffer& offer, const HashedPackage& package) {
    return accept_package({offer.pubkey, offer.signature, offer.version, offer.require_signed_version}, package);
}

bool package_accepted(std::span<const std::uint8_t> package, std::string_view signature, std::string_view pubkey,
                      std::string_view expected_version) {
    return accepted(package, nullptr, signature, pubkey, expected_version);
}

bool package_accepted(const HashedPackage& package, std::string_view signature, std::string_view pubkey,
                      std::string_view expected_version) {
    return accepted(package.bytes(), &package.digest(), signature, pubkey, expected_version);
}

}  // namespace korvel::updater
