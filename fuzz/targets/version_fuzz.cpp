// Version texts: semantic versions as manifests and signatures name them, and
// the version rule of the update road. Two versions come from one input,
// split at 0x1E.
#include "fuzz_target.h"

#include "updater/error.h"
#include "updater/semver.h"
#include "updater/version_rule.h"

using namespace korvel;

namespace {

void check_semver(std::string_view text) {
    const auto parsed = updater::SemVer::parse(text);
    KORVEL_FUZZ_CHECK(parsed.ok() == updater::SemVer::try_parse(text).has_value());
    if (!parsed) return;
    const std::string canonical = parsed->to_string();
    const auto again = updater::SemVer::parse(canonical).value();
    KORVEL_FUZZ_CHECK(again == *parsed);
    KORVEL_FUZZ_CHECK(again.to_string() == canonical);
    KORVEL_FUZZ_CHECK((*parsed <=> again) == std::strong_ordering::equal);
}

}  // namespace

KORVEL_FUZZ_TARGET(version) {
    const auto fields = fuzz::split_fields(fuzz::as_text(data, size), 2);
    const std::string_view a = fields[0], b = fields[1];
    check_semver(a);
    check_semver(b);

    const auto sa = updater::SemVer::try_parse(a);
    const auto sb = updater::SemVer::try_parse(b);
    if (sa && sb) {
        const auto ab = *sa <=> *sb;
        const auto ba = *sb <=> *sa;
        KORVEL_FUZZ_CHECK(ab == 0 ? ba == 0 : (ab < 0) == (ba > 0));
        KORVEL_FUZZ_CHECK((ab == 0) == (*sa == *sb));
    }

    // The version rule: never both offered over each other, never offered
    // over itself, the same version both ways, and leading "v"s do not matter.
    const updater::VersionRule rule;
    KORVEL_FUZZ_CHECK(!(rule.offers(a, b) && rule.offers(b, a)));
    KORVEL_FUZZ_CHECK(!rule.offers(a, a));
    KORVEL_FUZZ_CHECK(updater::same_version(a, b) == updater::same_version(b, a));
    KORVEL_FUZZ_CHECK(updater::same_version(a, a));
    const std::string with_v = "v" + std::string(a);
    if (a.empty() || (a.front() != ' ' && a.front() != '\t' && a.front() != '\n' && a.front() != '\r' &&
                      a.front() != '\f' && a.front() != '\v'))
        KORVEL_FUZZ_CHECK(updater::read_version(with_v) == updater::read_version(a));
    return 0;
}
