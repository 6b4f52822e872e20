/*
 * Implements the manifest subcommand. Every argument is checked, throwing UsageError, before any
 * file is read. Then the notes and signature files are read and a JSON manifest is printed with
 * version, optional notes, pub_date and one entry per platform key. A file that cannot be used is
 * reported through report_failure with exit status 1.
 */
#include "files/whole_file.h"
#include "updater/release_date.h"
#include "release_tool/command_line.h"
#include "release_tool/commands.h"
#include "release_tool/signature_file.h"
#include "updater/semver.h"
#include "updater/url.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <iostream>

namespace korvel::release_tool {

const char* const kManifestUsage =
    "Usage: korvel-release manifest --version V [--notes-file F] [--pub-date D]\n"
    "                               --platform KEY=URL,SIGFILE ...\n"
    "\n"
    "Writes a release manifest (the static shape, with one entry per platform) to stdout.\n"
    "\n"
    "  --version V                    the release version (a semantic version, \"v\" prefix allowed)\n"
    "  --notes-file F                 release notes, read from a UTF-8 text file\n"
    "  --pub-date D                   publication time in RFC 3339 (default: now, in UTC)\n"
    "  --platform KEY=URL,SIGFILE     a package: its platform key (linux-x86_64-appimage,\n"
    "                                 linux-x86_64, ...), its absolute URL and the minisign\n"
    "                                 signature file written for it; repeatable\n"
    "\n"
    "Exit status: 0 written, 1 a file could not be used, 2 bad arguments.\n";

namespace {

struct PlatformArgument {
    std::string key;
    std::string url;
    std::string signature_file;
};

PlatformArgument split_platform(const std::string& text) {
    const auto eq = text.find('=');
    const auto comma = text.rfind(',');
    if (eq == std::string::npos || comma == std::string::npos || comma < eq || eq == 0 || comma + 1 == text.size())
        throw UsageError("--platform needs KEY=URL,SIGFILE, not '" + text + "'");
    PlatformArgument platform{text.substr(0, eq), text.substr(eq + 1, comma - eq - 1), text.substr(comma + 1)};
    const auto url = updater::Url::parse(platform.url);
    if (!url) throw UsageError(std::string("--platform ") + platform.key + ": " + url.failure().text);
    // The manifest carries the text the parsed URL gives back.
    platform.url = url->str();
    return platform;
}

std::string now_rfc3339() {
    const auto now = std::chrono::system_clock::now();
    updater::ReleaseDate date;
    // Whole seconds since the epoch, with any fraction dropped.
    date.unix_seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return date.to_string();
}

Result<std::string> read_notes(const std::string& path) {
    // Notes of any length are accepted. An unreadable file is classed as reachability.
    auto notes = files::read_whole_file(path, files::kAnySize);
    if (!notes) return Failure{FailureClass::Reachability, "cannot read the notes file " + path};
    return notes;
}

// The manifest's text, or the failure of reading what it names.
Result<std::string> manifest_text(const std::string& version, const std::optional<std::string>& notes_file,
                                  const std::string& pub_date, const std::vector<PlatformArgument>& platforms) {
    // ordered_json keeps the keys in insertion order: version, notes, pub_date, platforms.
    nlohmann::ordered_json manifest = {{"version", version}};
    if (notes_file) {
        auto notes = read_notes(*notes_file);
        if (!notes) return notes.failure();
        manifest["notes"] = std::move(*notes);
    }
    manifest["pub_date"] = pub_date;
    // Starts as an explicit object, so the entries are keyed by platform.
    nlohmann::ordered_json entries = nlohmann::ordered_json::object();
    for (const auto& p : platforms) {
        auto signature = signature_file_base64(p.signature_file);
        if (!signature) return signature.failure();
        entries[p.key] = {{"url", p.url}, {"signature", std::move(*signature)}};
    }
    manifest["platforms"] = std::move(entries);
    // With nlohmann's default handling, dump throws type_error on a string that is not valid
    // UTF-8, and that is reported as a notes problem.
    try {
        return manifest.dump(2);
    } catch (const nlohmann::ordered_json::type_error&) {
        return Failure{FailureClass::Other, "the notes file is not UTF-8 text"};
    }
}

}  // namespace

int run_manifest(const std::vector<std::string>& args) {
    const auto parsed =
        parse_arguments(args, {{"--version", "--notes-file", "--pub-date", "--platform"}, {"--platform"}, {}});
    if (parsed.help) {
        std::cout << kManifestUsage;
        return kExitOk;
    }
    if (!parsed.positional.empty()) throw UsageError("unexpected argument '" + parsed.positional.front() + "'");
    const auto version = parsed.value("--version");
    if (!version) throw UsageError("the option --version is required");
    if (!updater::SemVer::try_parse(*version))
        throw UsageError("--version needs a semantic version such as 1.2.3, not '" + *version + "'");
    // A given date is only validated; its text goes into the manifest as written.
    std::string pub_date = parsed.value("--pub-date").value_or(now_rfc3339());
    if (const auto date = updater::ReleaseDate::parse(pub_date); !date)
        throw UsageError("--pub-date: " + date.failure().text);
    if (parsed.all("--platform").empty()) throw UsageError("at least one --platform is required");
    std::vector<PlatformArgument> platforms;
    for (const auto& text : parsed.all("--platform")) {
        platforms.push_back(split_platform(text));
        // Each new platform is compared with all earlier ones, so any repeated key is rejected.
        for (std::size_t i = 0; i + 1 < platforms.size(); ++i)
            if (platforms[i].key == platforms.back().key)
                throw UsageError("the platform " + platforms.back().key + " is given twice");
    }

    const auto text = manifest_text(*version, parsed.value("--notes-file"), pub_date, platforms);
    if (!text) {
        report_failure(text.failure());
        return kExitFailure;
    }
    std::cout << *text << "\n";
    return kExitOk;
}

}  // namespace korvel::release_tool
