// Filling the placeholders of an endpoint URL.
#pragma once

#include "updater/url.h"

#include <string>
#include <string_view>

namespace korvel::updater {

struct TemplateValues {
    std::string_view current_version;  // as text; percent-encoded here
    std::string_view target;
    std::string_view arch;
    std::string_view bundle_type;      // installer name, or "unknown"
};

// Percent-encodes bytes below 0x20, 0x7F, "+" and bytes from 0x80 up ("%2B").
std::string encode_version(std::string_view version);

// Replaces {{current_version}}, {{target}}, {{arch}} and {{bundle_type}}, in
// their encoded ("%7B%7B...%7D%7D", as a path shows them) and literal forms,
// and parses the filled text, since the values may change the URL's shape.
// An endpoint without placeholders is returned as it is. Fails with the URL
// parser's failure.
Result<Url> fill_url_template(const Url& endpoint, const TemplateValues& values);

}  // namespace korvel::updater
