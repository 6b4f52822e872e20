// The one rule for what a version is worth to the update road: whether a
// release is offered to the running version, whether a staged package may be
// installed over it, and whether two version texts name the same version (a
// version that failed to start blocks exactly that version). Every part of
// the road (the check, the start-up installation, the failed versions, the
// watch of a restart) asks here.
//
// Versions are semantic versions in release order (SemVer::operator<=>):
// 1.0.0-rc.1 comes before 1.0.0, and build metadata decides last. A text
// that is not a semantic version (after trimming blanks and leading "v"s) is
// never newer than anything and equals only the same text.
#pragma once

#include "updater/semver.h"

#include <optional>
#include <string_view>

namespace korvel::updater {

// The version a text names: blanks around it and leading "v"s removed, then
// strict SemVer. Nothing when it is not one.
std::optional<SemVer> read_version(std::string_view text);

struct VersionRule {
    // `allowDowngrades`: any release other than the running version is
    // offered, older ones included.
    bool allow_downgrades = false;

    // Whether a release of `release` is offered to (or, staged, installed
    // over) the running `running`: strictly newer, or with downgrades allowed
    // any other version.
    bool offers(const SemVer& release, const SemVer& running) const;
    bool offers(std::string_view release, std::string_view running) const;
};

// Whether the two texts name the same version: equal semantic versions (build
// metadata included), or, when either is not one, the same trimmed text.
bool same_version(std::string_view a, std::string_view b);

}  // namespace korvel::updater
