// Absolute URLs as the updater reads them from settings and manifests.
#pragma once

#include "result/result.h"

#include <string>
#include <string_view>

namespace korvel::updater {

// A parsed absolute URL, kept in its normalised text form: scheme and host in
// lower case, default port dropped, "." and ".." path segments resolved, and
// characters that may not appear literally percent-encoded (in the path this
// includes "{" and "}", which become "%7B" and "%7D"; in the query they stay).
class Url {
public:
    // Fails (class Other) with "invalid URL `{text}`: {reason}", e.g. for a
    // relative URL, an empty host or a bad port.
    static Result<Url> parse(std::string_view text);

    const std::string& str() const { return text_; }
    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }

    friend bool operator==(const Url& a, const Url& b) { return a.text_ == b.text_; }

private:
    std::string text_;
    std::string scheme_;
    std::string host_;
};

}  // namespace korvel::updater
