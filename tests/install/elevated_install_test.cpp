/*
 * Tests `install_package` for deb and rpm packages by filling a private bin directory with fake
 * shell tools and reading back the call log they write. Each test builds a `FakeTools`, adds
 * scripts for the tools it wants to exist, and calls `install_package` with the `FakeTools`
 * environment. It then compares the logged command lines and the failure text or class. Most tests
 * also check that nothing is left in the tmp or cache scratch directories. The route test pins the
 * order pkexec, zenity, kdialog, `sudo -S` with the typed password, then plain sudo.
 */
#include "install/package_builder.h"
#include "install/failure_text.h"
#include "install/file_fixture.h"
#include "support/scratch_dir.h"
#include "install/installer.h"

#include <gtest/gtest.h>

namespace korvel::install {
namespace {


using testing::failure_of;
using testing::read_file;
using testing::ScratchDir;
using testing::to_bytes;
using testing::write_file;

// Starts with the ar archive header and the "debian-binary" member name, padded with 200 bytes;
// the format test shows that the 14-byte "!<arch>\ndebian" alone is refused.
const std::string kDeb = std::string("!<arch>\ndebian-binary") + std::string(200, 'd');
// Four lead bytes padded to 204 bytes in all; the format test shows that a 96-byte prefix of this
// string is refused as an rpm.
const std::string kRpm = std::string("\xed\xab\xee\xdb", 4) + std::string(200, 'r');

// A bin directory of fake tools, the only one searched. Each tool appends one
// line to a log: its name and arguments; sudo -S also logs what it read on
// its input. A tool that is given an exit status exits with it after logging.
struct FakeTools {
    ScratchDir root;
    // Passed as the last environment field, the single directory where tools are looked up, so a
    // tool that is not added does not exist for the installer.
    std::filesystem::path bin = root / "bin";
    std::filesystem::path log = root / "log";
    // Scripts copy files here because the installer removes its scratch copy of the package before
    // the test can look at it.
    std::filesystem::path copies = root / "copies";
    InstallEnvironment environment;

    FakeTools() {
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(copies);
        // The first two fields are the tmpdir and xdg_cache_home that NoWritableScratchParent
        // overrides by name; the last is the tool directory.
        environment = {(root / "tmp").string(), (root / "cache").string(), std::nullopt, bin.string()};
        // Both scratch parents must exist because `scratch_left` calls `is_empty` on them, which
        // throws for a missing path.
        std::filesystem::create_directories(root / "tmp");
        std::filesystem::create_directories(root / "cache");
    }

    // `body` runs after the logging line; $LOG is the log file.
    void add(const std::string& name, const std::string& body) {
        // The script logs its name and then each argument after one space, unquoted, so an
        // argument holding spaces cannot be told apart from several arguments in the log; `body`
        // runs last and decides the exit status.
        write_file(bin / name,
                   "#!/bin/sh\nLOG='" + log.string() + "'\nCOPIES='" + copies.string() +
                       "'\nprintf '%s' \"" + name + "\" >> \"$LOG\"\nfor a in \"$@\"; do printf ' %s' \"$a\" >> \"$LOG\"; done\n"
                       "echo >> \"$LOG\"\n" + body + "\n",
                   0755);
    }

    // Splits the log into one entry per tool call; the loop stops at the end of the text, so the
    // final newline does not add an empty entry.
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::string text = read_file(log);
        std::size_t start = 0;
        while (start < text.size()) {
            auto end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    // True when the installer left any file or directory in either scratch parent.
    bool scratch_left() const {
        return !std::filesystem::is_empty(root / "tmp") || !std::filesystem::is_empty(root / "cache");
    }
};

// The path of the package file the tools were given (the last argument of the
// first call).
std::string package_path(const std::vector<std::string>& calls) {
    // Takes the text after the last space, which works only because every first call here ends
    // with the package path and that path holds no spaces.
    return calls.at(0).substr(calls.at(0).rfind(' ') + 1);
}

TEST(ElevatedInstall, PkexecRunsThePackageToolOnACopyOfThePackage) {
    FakeTools tools;
    // Called as "pkexec dpkg -i <path>", so $3 is the package path; copying it proves the tool saw
    // the package's full bytes.
    tools.add("pkexec", "cp \"$3\" \"$COPIES/package\"; exit 0");
    // zenity exists but is never run, since pkexec succeeds first and the log then holds exactly
    // one call.
    tools.add("zenity", "exit 1");
    ASSERT_TRUE(install_package(PackageKind::Deb, to_bytes(kDeb), tools.root / "Korvel", tools.environment).ok());

    auto calls = tools.calls();
    ASSERT_EQ(calls.size(), 1u);
    auto package = package_path(calls);
    EXPECT_EQ(calls[0], "pkexec dpkg -i " + package);
    EXPECT_EQ(std::filesystem::path(package).filename(), "package.deb");
    // The package copy sits in its own directory directly under the tmp scratch parent.
    EXPECT_EQ(std::filesystem::path(package).parent_path().parent_path(), tools.root / "tmp");
    EXPECT_EQ(read_file(tools.copies / "package"), kDeb);
    EXPECT_FALSE(tools.scratch_left());
}

TEST(ElevatedInstall, RoutesAreTriedInOrderUntilOneSucceeds) {
    const std::string zenity_args =
        "zenity --password --title=Authentication Required --text=Enter your password to install the update:";
    const std::string kdialog_args = "kdialog --password Enter your password to install the update:";
    // Only "sudo -S" reads its input; plain sudo must not touch the test's terminal.
    const std::string sudo_reads = "if [ \"$1\" = -S ]; then read pw; echo \"read $pw\" >> \"$LOG\"; fi;";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> tools;
        std::vector<std::string> expected_calls;  // "{pkg}" stands for the package path
        std::string failure;
    };
    // In the first case, pkexec's 126 still leads on to the dialogs. In the second, kdialog is
    // present but never run once zenity has answered. A failing `sudo -S` falls back to plain
    // sudo, and the failure text comes only after that also fails.
    std::vector<Case> cases{
        {"pkexec cancelled, no zenity, kdialog answered: sudo -S with the typed password",
         {{"pkexec", "exit 126"}, {"kdialog", "echo '  s3cret \t'"}, {"sudo", sudo_reads + " exit 0"}},
         {"pkexec dpkg -i {pkg}", kdialog_args, "sudo -S dpkg -i {pkg}", "read s3cret"},
         ""},
        {"zenity answered but the password is wrong: plain sudo fails too",
         {{"pkexec", "exit 1"}, {"zenity", "echo wrong"}, {"kdialog", "exit 0"}, {"sudo", sudo_reads + " exit 1"}},
         {"pkexec dpkg -i {pkg}", zenity_args, "sudo -S dpkg -i {pkg}", "read wrong", "sudo dpkg -i {pkg}"},
         "Failed to install package"},
        {"both dialogs cancelled: plain sudo on the terminal succeeds",
         {{"pkexec", "exit 1"}, {"zenity", "exit 1"}, {"kdialog", "exit 1"}, {"sudo", "exit 0"}},
         {"pkexec dpkg -i {pkg}", zenity_args, kdialog_args, "sudo dpkg -i {pkg}"},
         ""},
        {"no pkexec and no dialog: plain sudo",
         {{"sudo", "exit 0"}},
         {"sudo dpkg -i {pkg}"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTools tools;
        for (const auto& [name, body] : c.tools) tools.add(name, body);
        std::string failure = failure_of([&] {
            return install_package(PackageKind::Deb, to_bytes(kDeb), tools.root / "Korvel", tools.environment);
        });
        // `failure_of` reports success as "no failure", so an empty expected failure is mapped to
        // that text.
        EXPECT_EQ(failure, c.failure.empty() ? "no failure" : c.failure);
        auto calls = tools.calls();
        // The first call of every case ends with the package path, whichever tool made it.
        std::string package = package_path(calls);
        std::vector<std::string> expected;
        for (auto line : c.expected_calls) {
            // Replaces only the first "{pkg}" in a line; no expected line holds more than one.
            if (auto at = line.find("{pkg}"); at != std::string::npos) line.replace(at, 5, package);
            expected.push_back(line);
        }
        EXPECT_EQ(calls, expected);
        EXPECT_FALSE(tools.scratch_left());
    }
}

// The rpm route passes "rpm -U" where deb uses "dpkg -i", and names the copy package.rpm.
TEST(ElevatedInstall, RpmUsesRpmUpgrade) {
    FakeTools tools;
    tools.add("pkexec", "exit 0");
    ASSERT_TRUE(install_package(PackageKind::Rpm, to_bytes(kRpm), tools.root / "Korvel", tools.environment).ok());
    auto calls = tools.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "pkexec rpm -U " + package_path(calls));
    EXPECT_EQ(std::filesystem::path(package_path(calls)).filename(), "package.rpm");
}

TEST(ElevatedInstall, WrongPackageFormatRunsNoTool) {
    FakeTools tools;
    tools.add("pkexec", "exit 0");
    struct Case {
        PackageKind kind;
        std::string bytes;
    };
    // Each kind against the other's bytes, an rpm lead cut to 96 bytes, and a deb header cut
    // inside the member name.
    for (const auto& c : std::vector<Case>{{PackageKind::Deb, kRpm},
                                            {PackageKind::Rpm, kDeb},
                                            {PackageKind::Rpm, kRpm.substr(0, 96)},
                                            {PackageKind::Deb, "!<arch>\ndebian"}}) {
        EXPECT_EQ(failure_of([&] { return install_package(c.kind, to_bytes(c.bytes), tools.root / "Korvel", tools.environment); }),
                  "invalid updater binary format");
    }
    // The same tools serve all four cases, so a missing log proves that no case ran any tool.
    EXPECT_FALSE(std::filesystem::exists(tools.log));
    EXPECT_FALSE(tools.scratch_left());
}

TEST(ElevatedInstall, WithoutSudoTheFailureIsAnInputOutputError) {
    FakeTools tools;
    tools.add("pkexec", "exit 1");
    const auto installed = install_package(PackageKind::Deb, to_bytes(kDeb), tools.root / "Korvel", tools.environment);
    ASSERT_FALSE(installed.ok()) << "installed without any route";
    // pkexec fails and there is no sudo or dialog, so the failure is classed as Reachability, not
    // as a failed install.
    EXPECT_EQ(installed.failure().failure_class, FailureClass::Reachability);
    EXPECT_FALSE(tools.scratch_left());
}

TEST(ElevatedInstall, NoWritableScratchParent) {
    FakeTools tools;
    tools.add("pkexec", "exit 0");
    auto environment = tools.environment;
    // Both scratch parents, and the directory of the path given to the installer, point at places
    // that do not exist.
    environment.tmpdir = (tools.root / "missing").string();
    environment.xdg_cache_home = (tools.root / "missing-too").string();
    EXPECT_EQ(failure_of([&] {
                  return install_package(PackageKind::Deb, to_bytes(kDeb), tools.root / "no-such-dir" / "Korvel",
                                         environment);
              }),
              "failed to create temporary directory");
    EXPECT_FALSE(std::filesystem::exists(tools.log));
}

}  // namespace
}  // namespace korvel::install
