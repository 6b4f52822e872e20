#include "updater/version_rule.h"

namespace korvel::updater {
namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::optional<SemVer> read_version(std::string_view text) { return SemVer::try_parse(trimmed(text)); }

bool VersionRule::offers(const SemVer& release, const SemVer& running) const {
    return allow_downgrades ? !(release == running) : release > running;
}

bool VersionRule::offers(std::string_view release, std::string_view running) const {
    const auto a = read_version(release);
    const auto b = read_version(running);
    return a && b && offers(*a, *b);
}

bool same_version(std::string_view a, std::string_view b) {
    const auto first = read_version(a);
    const auto second = read_version(b);
    if (first && second) return *first == *second;
    return trimmed(a) == trimmed(b);
}

}  // namespace korvel::updater
