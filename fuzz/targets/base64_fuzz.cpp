// Base64 as keys and signatures arrive: canonical text only. Whatever the
// decoder accepts is exactly what encoding its result gives back, and every
// byte string survives encoding and decoding.
#include "fuzz_target.h"

#include "updater/minisign.h"

#include <sodium.h>

using namespace korvel;

namespace {

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

}  // namespace

KORVEL_FUZZ_TARGET(base64) {
    const auto text = fuzz::as_text(data, size);
    try {
        const auto decoded = updater::decode_base64(text);
        KORVEL_FUZZ_CHECK(encode(decoded) == text);
    } catch (const updater::Base64Error& error) {
        KORVEL_FUZZ_CHECK(error.failure_class() == updater::FailureClass::Signature);
        if (error.kind() == updater::Base64ErrorKind::InvalidSymbol ||
            error.kind() == updater::Base64ErrorKind::InvalidLastSymbol)
            KORVEL_FUZZ_CHECK(error.offset() < text.size());
    }

    const std::string encoded = encode({data, size});
    KORVEL_FUZZ_CHECK(updater::decode_base64(encoded) == std::vector<std::uint8_t>(data, data + size));

    // Keys and signatures must be UTF-8 text once decoded.
    if (const auto decoded_text = updater::decode_minisign_text(encoded)) {
        KORVEL_FUZZ_CHECK(*decoded_text == text);
    } else {
        KORVEL_FUZZ_CHECK(decoded_text.failure().failure_class == FailureClass::Signature);
    }
    return 0;
}
