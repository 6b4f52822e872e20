#include "config/application_config.h"
#include "release_tool/command_line.h"
#include "release_tool/commands.h"
#include "updater/application_updater.h"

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
    "\n"
    "Exit status: 0 an update is offered, 3 up to date, 1 the check failed (the message\n"
    "and its failure class on stderr), 2 bad arguments.\n";

namespace {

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

nlohmann::ordered_json describe(const updater::UpdateOffer& offer) {
    using Json = nlohmann::ordered_json;
    return {{"version", offer.version},
            {"currentVersion", offer.current_version},
            {"date", offer.date ? Json(offer.date->to_string()) : Json(nullptr)},
            {"notes", offer.notes ? Json(*offer.notes) : Json(nullptr)},
            {"url", offer.download_url.str()},
            {"signature", offer.signature}};
}

}  // namespace

int run_check(const std::vector<std::string>& args) {
    const auto parsed = parse_arguments(
        args, {{"--endpoint", "--current-version", "--target", "--timeout"}, {"--endpoint"}, {"--allow-downgrades"}});
    if (parsed.help) {
        std::cout << kCheckUsage;
        return kExitOk;
    }
    if (!parsed.positional.empty()) throw UsageError("unexpected argument '" + parsed.positional.front() + "'");

    const auto& config = config::application_config();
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
    try {
        if (const auto endpoints = parsed.all("--endpoint"); !endpoints.empty()) {
            overrides.endpoints.emplace();
            for (const auto& text : endpoints) overrides.endpoints->push_back(updater::Url::parse(text));
        }
        const auto offer = updater::build_application_updater(*settings, *current, std::move(overrides)).check();
        if (!offer) {
            std::cout << "up to date\n";
            return kExitUpToDate;
        }
        std::cout << describe(*offer).dump(2) << "\n";
        return kExitOk;
    } catch (const updater::UpdaterError& e) {
        report_failure(e.failure());
        return kExitFailure;
    }
}

}  // namespace korvel::release_tool
