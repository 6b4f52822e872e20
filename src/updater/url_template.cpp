/*
 * Fills an endpoint URL's four placeholders with the updater's values and parses the result again.
 * Only the version is percent-encoded first; target, arch and bundle type go in as given, and each
 * placeholder is replaced in both its encoded and literal forms.
 */
#include "updater/url_template.h"

namespace korvel::updater {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    // The search resumes after the inserted text, so a value that itself contains `from` is not
    // replaced again and the loop always ends.
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

}  // namespace

std::string encode_version(std::string_view version) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char ch : version) {
        const auto c = static_cast<unsigned char>(ch);
        // Example: "1.0.0+build.7" becomes "1.0.0%2Bbuild.7", since '+' is 0x2B and each encoded
        // byte is written as two upper-case hex digits.
        if (c < 0x20 || c == 0x7F || c == '+' || c >= 0x80) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

Result<Url> fill_url_template(const Url& endpoint, const TemplateValues& values) {
    // Without a placeholder the endpoint is the URL asked, as it is.
    if (endpoint.str().find("{{") == std::string::npos && endpoint.str().find("%7B%7B") == std::string::npos)
        return endpoint;
    const std::string version = encode_version(values.current_version);
    std::string text = endpoint.str();
    replace_all(text, "%7B%7Bcurrent_version%7D%7D", version);
    replace_all(text, "%7B%7Btarget%7D%7D", values.target);
    replace_all(text, "%7B%7Barch%7D%7D", values.arch);
    replace_all(text, "%7B%7Bbundle_type%7D%7D", values.bundle_type);
    replace_all(text, "{{current_version}}", version);
    replace_all(text, "{{target}}", values.target);
    replace_all(text, "{{arch}}", values.arch);
    replace_all(text, "{{bundle_type}}", values.bundle_type);
    return Url::parse(text);
}

}  // namespace korvel::updater
