/*
 * Applies the update road's version rule: texts are trimmed and read as semantic versions, and
 * comparison falls back to plain text only for equality.
 */
#include "updater/version_rule.h"

#include "updater/trimmed.h"

namespace korvel::updater {

std::optional<SemVer> read_version(std::string_view text) { return SemVer::try_parse(trimmed(text, kWhiteSpace)); }

bool VersionRule::offers(const SemVer& release, const SemVer& running) const {
    return allow_downgrades ? !(release == running) : release > running;
}

bool VersionRule::offers(std::string_view release, std::string_view running) const {
    const auto a = read_version(release);
    const auto b = read_version(running);
    // An unreadable text on either side offers nothing, even with downgrades allowed.
    return a && b && offers(*a, *b);
}

bool same_version(std::string_view a, std::string_view b) {
    const auto first = read_version(a);
    const auto second = read_version(b);
    if (first && second) return *first == *second;
    return trimmed(a, kWhiteSpace) == trimmed(b, kWhiteSpace);
}

}  // namespace korvel::updater
