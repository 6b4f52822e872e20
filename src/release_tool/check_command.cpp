/*
 * Implements the check subcommand. It reads options, builds the application's updater from the
 * configured settings plus command-line overrides, runs one check and prints the offer as indented
 * JSON, or "up to date". With --control-file it also fetches the offered package and its control
 * file through an HTTP client built from the offer's transport, and adds a controlFile report. A
 * problem found there still prints the offer, then goes to report_failure and ends with exit
 * status 1.
 */
#include "config/application_config.h"
#include "release_tool/command_line.h"
#include "release_tool/commands.h"
#include "updater/application_updater.h"
#include "updater/delta_download.h"
#include "updater/endpoint_policy.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <iostream>

namespace korvel::release_tool {

const char* const kCheckUsage =
    "Usage: korvel-release check [--endpoint URL]... [--current-version V] [--target T]\n"
    "                            [--allow-downgrades] [--timeout SECONDS]\n"
    "\n"
    "Runs the application's update check and prints the offer as one JSON object\n"
    "(version, currentVersion, date, notes, url, signature).\n"
    "\n"
    "  --endpoint URL         ask this endpoint instead of the configured ones (repeatable,\n"
    "                         asked in order; https only, like the application)\n"
    "  --current-version V    the running version to compare with (default: this build's)\n"
    "  --target T             a custom target: fills {{target}} and is the only platform key\n"
    "  --allow-downgrades     offer any release whose version differs from the running one\n"
    "  --timeout SECONDS      bound of each request as a whole (default 8, as in the application)\n"
    "  --control-file         also fetch the offered package and its control file (the package\n"
    "                         URL + .zsync) and report, as controlFile, whether there is one and\n"
    "                         whether it matches the package: without a matching one, installed\n"
    "                         applications download the whole package\n"
    "\n"
    "Exit status: 0 an update is offered, 3 up to date, 1 the check failed (the message\n"
    "and its failure class on stderr; with --control-file also when the control file is\n"
    "missing or does not match), 2 bad arguments.\n";

namespace {

// The whole text must parse as a finite number of seconds in (0, 86400]. "8s" fails because stod
// stops after "8"; no digits or an out-of-range value make stod throw, and resetting `used`
// rejects those too. The result rounds up to whole milliseconds: "1.5" gives 1500 ms and "0.0001"
// gives ceil(0.1) = 1 ms.
std::chrono::milliseconds parse_timeout(const std::string& text) {
    std::size_t used = 0;
    double seconds = 0;
    try {
        seconds = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400)
        throw UsageError("--timeout needs a number of seconds greater than 0 (at most 86400), not '" + text + "'");
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

// A missing date or missing notes are written as JSON null, so every key is always present and in
// this order.
nlohmann::ordered_json describe(const updater::UpdateOffer& offer) {
    using Json = nlohmann::ordered_json;
    return {{"version", offer.version},
            {"currentVersion", offer.current_version},
            {"date", offer.date ? Json(offer.date->to_string()) : Json(nullptr)},
            {"notes", offer.notes ? Json(*offer.notes) : Json(nullptr)},
            {"url", offer.download_url.str()},
            {"signature", offer.signature}};
}

// Fetches the package and its control file the way the application does.
nlohmann::ordered_json control_file_report(const updater::UpdateOffer& offer, std::optional<Failure>& problem) {
    using Json = nlohmann::ordered_json;
    const updater::Headers headers = {{"Accept", "application/octet-stream"}};
    const auto client = updater::HttpClient::create(offer.transport);
    // When no client could be made, its failure stands in as the control-file result, so the
    // report takes the not-found path below.
    const auto control =
        client ? updater::fetch_control_file(offer, *client, headers, std::nullopt) : Result<updater::ControlFile>(client.failure());
    const auto control_url = updater::control_file_url(offer.download_url);
    // Without a derivable control-file URL, the package URL is shown instead. "matches" stays null
    // unless the package itself was fully received.
    Json report = {{"url", (control_url ? *control_url : offer.download_url).str()},
                   {"found", control.ok()},
                   {"matches", nullptr}};
    // With no control file, the package is not downloaded at all.
    if (!control) {
        problem = control.failure();
        report["problem"] = problem->text;
        return report;
    }
    std::vector<std::uint8_t> package;
    std::optional<long> status;
    // The whole package is collected in memory for describes_package.
    const auto outcome = client->get(
        offer.download_url, headers,
        [&](const updater::ResponseHead& head) {
            // Returning false on a non-2xx head stops the transfer and keeps the status for the
            // report.
            if (head.status < 200 || head.status > 299) status = head.status;
            return !status;
        },
        [&](std::span<const std::uint8_t> chunk) {
            // Stops the transfer rather than grow past kMaxPackageBytes.
            if (package.size() + chunk.size() > updater::kMaxPackageBytes) return false;
            package.insert(package.end(), chunk.begin(), chunk.end());
            return true;
        });
    // A rejected status is reported first, then a transfer error. Only when both are clear does
    // the package get checked against the control file.
    if (status) problem = Failure{FailureClass::Reachability, "the package request was answered with status " + std::to_string(*status)};
    else if (outcome.error) problem = *outcome.error;
    else if (auto described = updater::describes_package(*control, package); !described) problem = described.failure();
    // "matches" becomes true or false only when the package arrived with a 2xx status and no
    // transfer error.
    if (!status && !outcome.error) report["matches"] = !problem;
    report["problem"] = problem ? Json(problem->text) : Json(nullptr);
    return report;
}

}  // namespace

int run_check(const std::vector<std::string>& args) {
    // Valued options, then those allowed to repeat (only --endpoint), then flags.
    const auto parsed = parse_arguments(
        args, {{"--endpoint", "--current-version", "--target", "--timeout"}, {"--endpoint"}, {"--allow-downgrades", "--control-file"}});
    if (parsed.help) {
        std::cout << kCheckUsage;
        return kExitOk;
    }
    if (!parsed.positional.empty()) throw UsageError("unexpected argument '" + parsed.positional.front() + "'");

    const auto& config = config::application_config();
    // Without --current-version, this build's configured version is compared.
    const std::string version_text = parsed.value("--current-version").value_or(config.version);
    const auto current = updater::SemVer::try_parse(version_text);
    if (!current) throw UsageError("--current-version needs a semantic version such as 1.2.3, not '" + version_text + "'");
    if (const auto target = parsed.value("--target"); target && target->empty())
        throw UsageError("--target needs a non-empty value");

    updater::UpdaterOverrides overrides;
    if (const auto timeout = parsed.value("--timeout")) overrides.timeout = parse_timeout(*timeout);
    overrides.target = parsed.value("--target");

    auto settings = updater::parse_updater_settings(config.updater_settings_json);
    if (!settings) {
        report_failure(settings.failure());
        return kExitFailure;
    }
    if (parsed.flag("--allow-downgrades")) settings->allow_downgrades = true;
    // Given endpoints replace the configured ones instead of adding to them.
    if (const auto endpoints = parsed.all("--endpoint"); !endpoints.empty()) {
        auto given = updater::given_endpoints(endpoints);
        if (!given) {
            report_failure(given.failure());
            return kExitFailure;
        }
        overrides.endpoints = std::move(*given);
    }
    const auto built = updater::build_application_updater(*settings, *current, std::move(overrides));
    if (!built) {
        report_failure(built.failure());
        return kExitFailure;
    }
    const auto checked = built->check();
    if (!checked) {
        report_failure(checked.failure());
        return kExitFailure;
    }
    // A successful check with no offer means the running version is current, which is exit status
    // 3 rather than a failure.
    if (!*checked) {
        std::cout << "up to date\n";
        return kExitUpToDate;
    }
    auto described = describe(**checked);
    std::optional<Failure> problem;
    if (parsed.flag("--control-file")) described["controlFile"] = control_file_report(**checked, problem);
    std::cout << described.dump(2) << "\n";
    // The offer has already been printed, so a control-file problem adds its message on stderr and
    // turns the exit status into 1.
    if (problem) {
        report_failure(*problem);
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace korvel::release_tool
