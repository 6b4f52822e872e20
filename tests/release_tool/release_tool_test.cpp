// The korvel-release tool, run as a program.
#include "json/strict_json.h"
#include "support/minisign_fixture.h"
#include "support/process.h"
#include "support/release_series.h"
#include "support/update_server.h"
#include "updater/manifest.h"

#include <gtest/gtest.h>

namespace korvel::updater {
namespace {

using testing::CommandResult;

// Fixture that runs the release tool as a separate process; each test gets its own scratch
// directory for the packages, signatures and notes files it writes.
class ReleaseTool : public ::testing::Test {
protected:
    // Puts the tool's path (KORVEL_RELEASE_TOOL) in front of the arguments and runs it with
    // SSL_CERT_FILE set to the CA file of the shared test certificates, so the tool's HTTPS
    // requests can reach the local test server, and with the four proxy variables set to empty
    // strings in both spellings.
    static CommandResult tool(std::vector<std::string> args) {
        args.insert(args.begin(), KORVEL_RELEASE_TOOL);
        return testing::run_command(args, {{"SSL_CERT_FILE", testing::TestCertificates::shared().ca_file().string()},
                                           {"https_proxy", ""},
                                           {"HTTPS_PROXY", ""},
                                           {"all_proxy", ""},
                                           {"ALL_PROXY", ""}});
    }

    testing::ScratchDir dir;
};

// For each of the three commands, --help must print a usage that starts with that command's name
// to stdout and exit with 0, and an unknown option must exit with 2 and put both the message and
// the usage on stderr.
TEST_F(ReleaseTool, EveryCommandExplainsItselfAndRefusesBadArguments) {
    for (const char* command : {"check", "verify", "manifest"}) {
        SCOPED_TRACE(command);
        const auto help = tool({command, "--help"});
        EXPECT_EQ(help.exit_code, 0);
        EXPECT_TRUE(help.out.starts_with(std::string("Usage: korvel-release ") + command)) << help.out;
        const auto bad = tool({command, "--no-such-option"});
        EXPECT_EQ(bad.exit_code, 2);
        EXPECT_NE(bad.err.find("unknown option --no-such-option"), std::string::npos) << bad.err;
        EXPECT_NE(bad.err.find("Usage:"), std::string::npos);
    }
    // Each entry must end with exit status 2 and some text on stderr: no command, a command
    // outside the three, a two-part version, a zero or non-numeric timeout, an option with no
    // value, a stray argument, verify without a file or without --version, manifest without a
    // platform or a version, a platform item without a URL or with plain words for one, an
    // unparseable date, and a repeated version or platform key.
    const std::vector<std::vector<std::string>> usage_errors = {
        {},
        {"publish"},
        {"check", "--current-version", "1.2"},
        {"check", "--timeout", "0"},
        {"check", "--timeout", "soon"},
        {"check", "--endpoint"},
        {"check", "extra"},
        {"verify", "--pubkey", "K", "--signature", "S", "file"},
        {"verify", "--pubkey", "K", "--signature", "S", "--version", "1.0.0"},
        {"manifest", "--platform", "linux-x86_64=https://a/p,sig"},
        {"manifest", "--version", "1.0.0"},
        {"manifest", "--version", "1.0", "--platform", "linux-x86_64=https://a/p,sig"},
        {"manifest", "--version", "1.0.0", "--platform", "linux-x86_64"},
        {"manifest", "--version", "1.0.0", "--platform", "linux-x86_64=plain words,sig"},
        {"manifest", "--version", "1.0.0", "--pub-date", "yesterday", "--platform", "k=https://a/p,sig"},
        {"manifest", "--version", "1.0.0", "--version", "2.0.0", "--platform", "k=https://a/p,sig"},
        {"manifest", "--version", "1.0.0", "--platform", "k=https://a/p,sig", "--platform", "k=https://a/q,sig"},
    };
    for (const auto& args : usage_errors) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto result = tool(args);
        EXPECT_EQ(result.exit_code, 2) << result.err;
        EXPECT_FALSE(result.err.empty());
    }
}

// The served manifest has the version written as "v2.0.0" and one platform, "linux-x86_64".
TEST_F(ReleaseTool, CheckPrintsTheOfferUpToDateOrTheFailure) {
    testing::UpdateServer server;
    server.route("/latest.json", {{"body", R"({"version": "v2.0.0", "notes": "New", "pub_date": "2025-03-01T12:00:00Z",
        "platforms": {"linux-x86_64": {"url": "https://dl.example/p", "signature": "SIG"}}})"}});

    // An older current version yields the offer as JSON on stdout and exit 0; the "v" prefix is
    // gone from the version, and url and signature come from the platform entry.
    const auto offer = tool({"check", "--endpoint", server.url("/latest.json"), "--current-version", "1.0.0"});
    EXPECT_EQ(offer.exit_code, 0) << offer.err;
    EXPECT_EQ(nlohmann::json::parse(offer.out),
              nlohmann::json({{"version", "2.0.0"}, {"currentVersion", "1.0.0"}, {"date", "2025-03-01T12:00:00Z"},
                              {"notes", "New"}, {"url", "https://dl.example/p"}, {"signature", "SIG"}}));

    // An equal current version is not an offer: exit 3 and the fixed line on stdout.
    const auto current = tool({"check", "--endpoint", server.url("/latest.json"), "--current-version", "2.0.0"});
    EXPECT_EQ(current.exit_code, 3);
    EXPECT_EQ(current.out, "up to date\n");
    // With --allow-downgrades, a current version newer than the served one still exits with 0;
    // this call also uses the --endpoint=VALUE spelling.
    const auto downgrade = tool({"check", "--endpoint=" + server.url("/latest.json"), "--current-version", "3.0.0",
                                 "--allow-downgrades"});
    EXPECT_EQ(downgrade.exit_code, 0);

    // A --target that the platforms object lacks is a failure, exit 1; stderr ends with a line
    // naming the failure class.
    const auto target = tool({"check", "--endpoint", server.url("/latest.json"), "--current-version", "1.0.0",
                              "--target", "elsewhere"});
    EXPECT_EQ(target.exit_code, 1);
    EXPECT_EQ(target.err,
              "the platform `elsewhere` was not found in the response `platforms` object\nfailure class: other\n");

    // The first endpoint is a closed local port and the second a path with no route on the server;
    // with both failing, the tool exits with 1 and the class is reachability.
    const std::string refused = "https://127.0.0.1:" + std::to_string(testing::closed_port()) + "/latest.json";
    const auto unreachable = tool({"check", "--endpoint", refused, "--endpoint", server.url("/missing")});
    EXPECT_EQ(unreachable.exit_code, 1);
    EXPECT_TRUE(unreachable.err.ends_with("\nfailure class: reachability\n")) << unreachable.err;

    // A plain http endpoint fails with exit 1, the exact message, and the class other.
    const auto insecure = tool({"check", "--endpoint", "http://127.0.0.1/latest.json"});
    EXPECT_EQ(insecure.exit_code, 1);
    EXPECT_EQ(insecure.err,
              "The configured updater endpoint must use a secure protocol like `https`.\nfailure class: other\n");
}

TEST_F(ReleaseTool, ManifestAndVerifyFollowAPublishedRelease) {
    const testing::MinisignKeyPair key;
    const auto package = dir.write("Korvel.AppImage", "\x7f" "ELF new release");
    const auto signature = key.sign_file(package, "timestamp:1\tfile:Korvel.AppImage\tversion:1.4.0");
    const auto legacy_package = dir.write("korvel.deb", "!<arch>\ndebian-binary package");
    const auto legacy_signature = key.sign_file(legacy_package, "timestamp:1", true);
    // The notes hold a newline and non-ASCII UTF-8 text, which must reach the manifest unchanged.
    const auto notes = dir.write("notes.md", "Faster start\n\xc3\x89t\xc3\xa9 fixes");

    // Each --platform item is KEY=URL,SIGNATURE_FILE; the version is given with a "v" prefix and
    // the date with a +01:00 offset.
    const auto written = tool({"manifest", "--version", "v1.4.0", "--notes-file", notes.string(), "--pub-date",
                               "2025-03-01T12:00:00+01:00", "--platform",
                               "linux-x86_64-appimage=https://dl.example/Korvel.AppImage," + signature.string(),
                               "--platform", "linux-x86_64-deb=https://dl.example/korvel.deb," + legacy_signature.string()});
    ASSERT_EQ(written.exit_code, 0) << written.err;
    // The output goes through the strict JSON reader and then the updater's manifest reader, so
    // the tool must write what the updater itself accepts.
    auto value = json::read_strict(written.out);
    ASSERT_TRUE(value) << value.error;
    const ReleaseManifest manifest = read_manifest(*value.value).value();
    EXPECT_EQ(manifest.version.to_string(), "1.4.0");
    EXPECT_EQ(manifest.notes, "Faster start\n\xc3\x89t\xc3\xa9 fixes");
    // The publication date keeps its +01:00 offset as written.
    EXPECT_EQ(manifest.pub_date->to_string(), "2025-03-01T12:00:00+01:00");
    const auto& entry = manifest.platforms->at("linux-x86_64-appimage");
    EXPECT_EQ(entry.url.str(), "https://dl.example/Korvel.AppImage");
    // The manifest's signature is the base64 of the signature file's whole contents.
    EXPECT_EQ(entry.signature, testing::base64_encode(testing::read_file(signature)));

    const std::string pubkey = key.pubkey_base64();
    // The signature is passed as the base64 text from the manifest; with --require-signed-version
    // it is accepted because its trusted comment names version 1.4.0.
    const auto accepted = tool({"verify", "--pubkey", pubkey, "--signature", entry.signature, "--version", "1.4.0",
                                "--require-signed-version", package.string()});
    EXPECT_EQ(accepted.exit_code, 0) << accepted.err;
    EXPECT_EQ(accepted.out, "accepted\n");
    // A leading "@" makes the argument a path to a signature file; without
    // --require-signed-version, the signature whose comment has no version is accepted.
    EXPECT_EQ(tool({"verify", "--pubkey", pubkey, "--signature", "@" + legacy_signature.string(), "--version", "1.4.0",
                    legacy_package.string()})
                  .exit_code,
              0);

    // The same signature is refused once the version must be signed, with the class other.
    const auto unsigned_version = tool({"verify", "--pubkey", pubkey, "--signature", "@" + legacy_signature.string(),
                                        "--version", "1.4.0", "--require-signed-version", legacy_package.string()});
    EXPECT_EQ(unsigned_version.exit_code, 1);
    EXPECT_TRUE(unsigned_version.err.starts_with("The update signature does not specify the version"));
    EXPECT_TRUE(unsigned_version.err.ends_with("\nfailure class: other\n"));

    // The AppImage's signature checked against the .deb's bytes fails with the class signature.
    const auto swapped = tool({"verify", "--pubkey", pubkey, "--signature", entry.signature, "--version", "1.4.0",
                               legacy_package.string()});
    EXPECT_EQ(swapped.exit_code, 1);
    EXPECT_EQ(swapped.err, "The signature verification failed\nfailure class: signature\n");
}

// Each unusable input ends with exit 1, and where it is checked, stdout stays empty.
TEST_F(ReleaseTool, FilesThatCannotBeUsedFailWithoutOutput) {
    const auto not_a_signature = dir.write("sig.txt", "just text\n");
    // A text file given as a signature is named in the error, with the class signature.
    const auto manifest = tool({"manifest", "--version", "1.0.0", "--platform", "k=https://a/p," + not_a_signature.string()});
    EXPECT_EQ(manifest.exit_code, 1);
    EXPECT_TRUE(manifest.out.empty());
    EXPECT_EQ(manifest.err, not_a_signature.string() +
                                " is not a minisign signature file: Invalid encoding in minisign data\nfailure class: signature\n");

    // A signature path that does not exist also exits with 1 and writes nothing to stdout.
    const auto missing = tool({"manifest", "--version", "1.0.0", "--platform", "k=https://a/p," + (dir / "none").string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_TRUE(missing.out.empty());

    const auto bad_notes = dir.write("notes.bin", "\xff\xfe");
    const testing::MinisignKeyPair key;
    // A valid signature over a one-byte file, so that in the next call only the notes file can be
    // at fault.
    const auto sig = key.sign_file(dir.write("p", "p"), "x");
    const auto notes = tool({"manifest", "--version", "1.0.0", "--notes-file", bad_notes.string(), "--platform",
                             "k=https://a/p," + sig.string()});
    EXPECT_EQ(notes.exit_code, 1);
    EXPECT_EQ(notes.err, "the notes file is not UTF-8 text\nfailure class: other\n");

    // A package file that does not exist exits with 1, and its name appears in the error.
    const auto no_package = tool({"verify", "--pubkey", key.pubkey_base64(), "--signature", "@" + sig.string(),
                                  "--version", "1.0.0", (dir / "absent.AppImage").string()});
    EXPECT_EQ(no_package.exit_code, 1);
    EXPECT_NE(no_package.err.find("absent.AppImage"), std::string::npos);
}

// With --control-file, the tool also looks for a control file at the package URL plus ".zsync" and
// reports under "controlFile" whether it was found and whether it matches block 0 of the package.
TEST_F(ReleaseTool, CheckWithControlFileSaysWhetherThePackageHasAMatchingOne) {
    testing::UpdateServer server;
    const std::string package = testing::first_release(300000, 4);
    const auto package_file = server.write_file("p.AppImage", package);
    const std::string control = testing::read_file(testing::write_control_file(package_file, "p.AppImage"));
    // This control file is built from a different package but written under the same file name, so
    // only its contents differ.
    const std::string other = testing::read_file(
        testing::write_control_file(server.write_file("other", testing::first_release(300000, 5)), "p.AppImage"));
    server.route("/latest.json", {{"body", nlohmann::json({{"version", "2.0.0"},
        {"platforms", {{"linux-x86_64", {{"url", server.url("/p.AppImage")}, {"signature", "SIG"}}}}}}).dump()}});
    server.route("/p.AppImage", {{"body_file", package_file.string()}});
    // The current version is always 1.0.0, below the served 2.0.0, so every call receives an
    // offer.
    const auto check = [&] {
        return tool({"check", "--endpoint", server.url("/latest.json"), "--current-version", "1.0.0", "--control-file"});
    };

    // found and matches are JSON values so that a null verdict can be compared where no usable
    // control file exists; problem is the expected first line of stderr, or empty.
    const struct {
        const char* name;
        std::optional<std::string> control;  // served at /p.AppImage.zsync
        int exit_code;
        nlohmann::json found, matches;
        std::string problem;
    } cases[] = {
        {"a matching control file", control, 0, true, true, ""},
        {"none", std::nullopt, 1, false, nullptr, "no control file at " + server.url("/p.AppImage.zsync") + " (status 404)"},
        {"one of another package", other, 1, true, false, "the control file does not match block 0 of the package"},
        {"no control file at all", "Hello", 1, false, nullptr, "the control file has no header ending in an empty line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the .zsync route: either a served file with the case's text or a bare
        // 404.
        if (c.control) server.route("/p.AppImage.zsync", {{"body_file", server.write_file("c", *c.control).string()}});
        else server.route("/p.AppImage.zsync", {{"status", 404}});
        const auto result = check();
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        // Even when the check fails, stdout holds the JSON report, and it is parsed here.
        const auto report = nlohmann::json::parse(result.out)["controlFile"];
        EXPECT_EQ(report["url"], server.url("/p.AppImage.zsync"));
        EXPECT_EQ(report["found"], c.found);
        EXPECT_EQ(report["matches"], c.matches);
        // With no problem expected, the report's problem must be null; otherwise the first line of
        // stderr must be that problem.
        if (c.problem.empty()) EXPECT_TRUE(report["problem"].is_null());
        else EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.problem);
    }
}

}  // namespace
}  // namespace korvel::updater
