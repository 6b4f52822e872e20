// Minisign keys and signatures with verification. The input holds four
// fields split at 0x1E: public-key file text, signature file text, signed
// data, announced version. The updater's acceptance and the service's own
// check get the same key and signature as base64, as a manifest carries them.
#include "fuzz_target.h"

#include "updater/acceptance.h"
#include "updater/error.h"
#include "updater/minisign.h"

#include <sodium.h>

using namespace korvel;

namespace {

std::string encode(std::string_view text) {
    std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

}  // namespace

KORVEL_FUZZ_TARGET(minisign) {
    const auto fields = fuzz::split_fields(fuzz::as_text(data, size), 4);
    const std::string_view key_text = fields[0], signature_text = fields[1], signed_data = fields[2],
                           announced = fields[3];

    const auto key = updater::parse_public_key(key_text);
    if (!key) KORVEL_FUZZ_CHECK(key.failure().failure_class == FailureClass::Signature);
    const auto signature = updater::parse_signature(signature_text);
    if (!signature) KORVEL_FUZZ_CHECK(signature.failure().failure_class == FailureClass::Signature);

    bool verified = false;
    if (key && signature) {
        const auto comment = updater::verify(*key, *signature, fuzz::as_bytes(signed_data));
        if (comment) {
            KORVEL_FUZZ_CHECK(*comment == signature->trusted_comment);
            verified = true;
        } else {
            KORVEL_FUZZ_CHECK(comment.failure().failure_class == FailureClass::Signature);
        }
    }
    if (verified) {
        // One changed byte of the data or of the trusted comment must break it.
        std::string altered(signed_data);
        if (altered.empty()) altered = "x"; else altered[altered.size() / 2] ^= 0x01;
        KORVEL_FUZZ_CHECK(!updater::verify(*key, *signature, fuzz::as_bytes(altered)).ok());
        auto other_comment = *signature;
        other_comment.trusted_comment += " ";
        KORVEL_FUZZ_CHECK(!updater::verify(*key, other_comment, fuzz::as_bytes(signed_data)).ok());
    }
    if (signature) {
        auto field = updater::first_version_field(signature->trusted_comment);
        if (field) KORVEL_FUZZ_CHECK(field->find('\t') == std::string_view::npos);
    }

    // The same key and signature as a manifest carries them.
    const std::string pubkey = encode(key_text);
    const std::string signature_base64 = encode(signature_text);
    updater::AcceptanceInput input{pubkey, signature_base64, announced, false};
    std::optional<FailureClass> refusal;
    if (const auto accepted = updater::accept_package(input, fuzz::as_bytes(signed_data)); !accepted)
        refusal = accepted.failure().failure_class;
    // The signature layer decides alike in both, except that keys and
    // signatures must also be UTF-8 text; only the version rules differ.
    bool utf8 = true;
    for (const auto& [base64, text] : {std::pair<std::string_view, std::string_view>{pubkey, key_text},
                                       std::pair<std::string_view, std::string_view>{signature_base64, signature_text}}) {
        const auto decoded = updater::decode_minisign_text(base64);
        if (decoded) {
            KORVEL_FUZZ_CHECK(*decoded == text);
        } else {
            KORVEL_FUZZ_CHECK(decoded.failure().failure_class == FailureClass::Signature);
            utf8 = false;
        }
    }
    const bool signature_valid = !refusal || *refusal != FailureClass::Signature;
    KORVEL_FUZZ_CHECK(signature_valid == (verified && utf8));
    const bool accepted_by_service =
        updater::package_accepted(fuzz::as_bytes(signed_data), signature_base64, pubkey, announced);
    KORVEL_FUZZ_CHECK(!accepted_by_service || (verified && utf8));
    if (verified && utf8 && !updater::first_version_field(signature->trusted_comment))
        KORVEL_FUZZ_CHECK(accepted_by_service && !refusal);
    return 0;
}
