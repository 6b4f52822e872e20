/*
 * Decodes one sequence at a time from its lead byte and checks the decoded value. The check stops
 * at the first bad sequence, while the lossy copy replaces one byte and resumes at the next.
 */
#include "files/utf8.h"

namespace korvel::files {
namespace {

// The length of the valid sequence that starts at `text[i]`; 0 when there is none.
std::size_t sequence_length(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80            ? 1
                               : (lead >> 5) == 0x6   ? 2
                               : (lead >> 4) == 0xE   ? 3
                               : (lead >> 3) == 0x1E  ? 4
                                                      : 0;
    if (length == 0 || i + length > text.size()) return 0;
    // 0x7F >> length keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for two, three or four
    // bytes.
    unsigned int code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    static constexpr unsigned int kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below 0x80, so this overlong form is refused; ED A0 80 decodes to
    // 0xD800, a surrogate.
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = sequence_length(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size();) {
        if (const std::size_t length = sequence_length(bytes, i)) {
            text.append(bytes.substr(i, length));
            i += length;
        } else {
            // So C0 80 becomes two replacement characters, one per byte.
            text += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return text;
}

}  // namespace korvel::files
