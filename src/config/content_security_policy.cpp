#include "config/application_config.h"

namespace korvel::config {

std::string content_security_policy_header() {
    std::string header;
    for (const auto& [directive, sources] : application_config().content_security_policy) {
        if (!header.empty()) header += "; ";
        header += directive + " " + sources;
    }
    return header;
}

}  // namespace korvel::config
