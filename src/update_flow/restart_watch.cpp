/*
 * Keeps the on-disk records of a watched restart: a JSON WatchRecord under an armed name, moved by
 * atomic rename to a healthy or rollback name, plus a second name of the application file in a
 * private scratch folder. keep_and_arm creates the folder, writes the record durably and only then
 * links the old file in. report_healthy and finish_interrupted_watch act on a record only when it
 * is a file of this user whose target and backup folder pass the checks here. Each claim is a
 * rename, so only one party wins it. A process is identified by boot id, pid and start time read
 * from /proc.
 */
#include "update_flow/restart_watch.h"

#include "files/durable_file.h"
#include "files/whole_file.h"
#include "install/file_swap.h"
#include "install/scratch_directory.h"
#include "json/strict_json.h"
#include "update_flow/failed_updates.h"
#include "update_flow/record_size.h"
#include "updater/version_rule.h"

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::update_flow {
namespace {

constexpr std::string_view kKeptPrefix = "korvel-previous-app-";
constexpr const char* kKeptName = "previous.AppImage";

// A record file of this user; another user's is not ours to act on.
std::optional<WatchRecord> read_record(const std::filesystem::path& path) {
    struct stat status{};
    // lstat does not follow links, so a link at the record's name is judged by its own owner, not
    // by the file it points at.
    if (::lstat(path.c_str(), &status) != 0 || status.st_uid != ::geteuid()) return std::nullopt;
    auto text = files::read_own_file(path, kMaxRecordBytes);
    return text ? parse_watch_record(*text) : std::nullopt;
}

// The start time of process `pid` (field 22 of /proc/{pid}/stat), in clock
// ticks since boot; empty when the process is gone.
std::string start_time_of(pid_t pid) {
    auto stat = files::read_whole_file("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!stat) return {};
    // The command name in parentheses may itself hold spaces or ')', so fields are counted from
    // the last ')'.
    const auto after_name = stat->rfind(')');
    if (after_name == std::string::npos) return {};
    std::size_t at = after_name + 2;  // field 3 begins after ") "
    // Each pass skips one space-separated field, nineteen in all. For "1234 (sh) S 1 …" `at`
    // starts at "S" (field 3) and ends at field 22, the start time.
    for (int field = 3; field < 22 && at != std::string::npos; ++field) {
        at = stat->find(' ', at);
        if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return {};
    // When the start time is the last field, find gives npos and substr takes the rest of the
    // text.
    return stat->substr(at, stat->find(' ', at) - at);
}

std::string identity_of(pid_t pid) {
    // Read once per process and stripped of its trailing newline; it makes a pid reused after a
    // reboot compare unequal.
    static const std::string boot = [] {
        auto id = files::read_whole_file("/proc/sys/kernel/random/boot_id", 256);
        if (!id) return std::string();
        while (!id->empty() && (id->back() == '\n' || id->back() == ' ')) id->pop_back();
        return *id;
    }();
    const std::string started = start_time_of(pid);
    // An empty identity never equals a non-empty record process, so still_runs then reports the
    // process as gone.
    if (boot.empty() || started.empty()) return {};
    return boot + "/" + std::to_string(pid) + "/" + started;
}

// Whether the process a record names still runs.
bool still_runs(const std::string& process) {
    const auto first = process.find('/');
    // Only the pid between the first and second '/' is parsed: "b/4242/987" gives 4242. Without
    // two slashes, including when first is npos, the search yields npos.
    const auto second = process.find('/', first == std::string::npos ? first : first + 1);
    if (second == std::string::npos) return true;  // not ours to judge
    pid_t pid = 0;
    try {
        pid = static_cast<pid_t>(std::stol(process.substr(first + 1, second - first - 1)));
    } catch (const std::exception&) {
        return true;
    }
    // The boot, the pid and the start time must all match; a reused pid has another start time.
    return identity_of(pid) == process;
}

// A record that this application wrote for `application_file`: anything
// else in the configuration folder (planted or damaged) is not acted on.
bool trusted(const WatchRecord& record, const std::filesystem::path& application_file) {
    // absolute() joins the current directory without following links; the record must name exactly
    // this file.
    if (record.target != std::filesystem::absolute(application_file)) return false;
    if (record.backup.filename() != kKeptName) return false;
    const auto folder = record.backup.parent_path();
    if (!folder.filename().string().starts_with(kKeptPrefix)) return false;
    struct stat status{};
    if (::lstat(folder.c_str(), &status) != 0) return false;
    // The folder must be a real directory (lstat rejects a link put in its place), owned by this
    // user, with mode exactly 0700, as keep_and_arm makes it.
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 0777) == 0700;
}

// The record at `path` when it can be trusted. An untrusted one stays: it
// may be another copy's of the application, sharing this folder.
std::optional<WatchRecord> read_trusted(const std::filesystem::path& path, const std::filesystem::path& application_file) {
    auto record = read_record(path);
    if (!record || !trusted(*record, application_file)) return std::nullopt;
    return record;
}

bool is_there(const std::filesystem::path& path) {
    struct stat status{};
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

std::string this_process() { return identity_of(::getpid()); }

std::string watch_record_text(const WatchRecord& record) {
    nlohmann::ordered_json root;
    root["version"] = record.version;
    root["previous_version"] = record.previous_version;
    root["target"] = record.target.string();
    root["backup"] = record.backup.string();
    root["process"] = record.process;
    // ordered_json keeps the members in the order written here; dump(2) indents by two spaces.
    return root.dump(2);
}

std::optional<WatchRecord> parse_watch_record(std::string_view text) {
    auto read = json::read_strict(text);
    if (!read || !read.value->is_object()) return std::nullopt;
    const nlohmann::json& root = *read.value;
    WatchRecord record;
    // A missing or non-string member rejects the whole record, not just that field.
    for (auto [name, into] : {std::pair{"version", &record.version}, std::pair{"previous_version", &record.previous_version}}) {
        auto it = root.find(name);
        if (it == root.end() || !it->is_string()) return std::nullopt;
        *into = it->get<std::string>();
    }
    for (auto [name, into] : {std::pair{"target", &record.target}, std::pair{"backup", &record.backup}}) {
        auto it = root.find(name);
        if (it == root.end() || !it->is_string()) return std::nullopt;
        *into = it->get<std::string>();
        if (!into->is_absolute()) return std::nullopt;
    }
    // process is optional: a record without it parses with it empty, which report_healthy lets any
    // process of the watched version claim.
    if (auto process = root.find("process"); process != root.end()) {
        if (!process->is_string()) return std::nullopt;
        record.process = process->get<std::string>();
    }
    return record;
}

WatchFiles WatchFiles::in(const std::filesystem::path& config_dir) {
    return {config_dir / kWatchFileName, config_dir / kHealthyClaimFileName, config_dir / kRollbackClaimFileName};
}

namespace {

// A fresh private directory on the file system of `target`; the place for
// the previous file in it.
std::optional<std::filesystem::path> private_place_for(const std::filesystem::path& target,
                                                       const install::InstallEnvironment& environment) {
    struct stat application{};
    // The kept name must be on the application file's device, because a second name and the later
    // rename back cannot cross file systems.
    if (::stat(target.c_str(), &application) != 0) return std::nullopt;
    for (const auto& parent : install::scratch_parents(environment, target)) {
        auto directory = install::ScratchDirectory::create(parent, kKeptPrefix);
        if (!directory) continue;
        struct stat status{};
        // Parents are tried in order until one yields a directory on the application's device.
        if (::stat(directory->path().c_str(), &status) != 0 || status.st_dev != application.st_dev) continue;
        auto place = directory->path() / kKeptName;
        directory->keep();
        return place;
    }
    return std::nullopt;
}

bool keep_at(const std::filesystem::path& target, const std::filesystem::path& kept) {
    const auto backup = install::keep_backup(target, kept);
    // Any outcome other than Backup::Kept counts as failure.
    if (!backup || *backup != install::Backup::Kept) return false;
    // Syncing the folder makes the new name durable before the replacement goes on.
    files::sync_directory(kept.parent_path());
    return true;
}

}  // namespace

std::optional<std::filesystem::path> keep_previous_file(const std::filesystem::path& target,
                                                        const install::InstallEnvironment& environment) {
    auto kept = private_place_for(target, environment);
    if (!kept) return std::nullopt;
    if (keep_at(target, *kept)) return kept;
    // A failed keep removes the fresh folder again, so no empty private folder stays behind.
    discard_previous_file(*kept);
    return std::nullopt;
}

std::optional<WatchRecord> keep_and_arm(const std::filesystem::path& config_dir, const std::filesystem::path& target,
                                        const std::string& version, const std::string& running_version,
                                        const install::InstallEnvironment& environment) {
    auto kept = private_place_for(target, environment);
    if (!kept) return std::nullopt;
    // The record names this process, so only it, after executing the new version, can claim
    // healthy.
    WatchRecord record{version, running_version, std::filesystem::absolute(target), *kept, this_process()};
    // The record is written before the file is linked in: a kill between the two leaves a record
    // without a kept file, never a kept file without a record.
    if (arm_watch(config_dir, record) && keep_at(target, *kept)) return record;
    // disarm ignores failed unlink and rmdir calls, so it removes whatever part of the kept file,
    // folder and record exists.
    disarm(config_dir, record);
    return std::nullopt;
}

void disarm(const std::filesystem::path& config_dir, const WatchRecord& record) {
    discard_previous_file(record.backup);
    ::unlink(WatchFiles::in(config_dir).armed.c_str());
}

void discard_previous_file(const std::filesystem::path& backup) {
    ::unlink(backup.c_str());
    ::rmdir(backup.parent_path().c_str());
}

Status arm_watch(const std::filesystem::path& config_dir, const WatchRecord& record) {
    const auto files = WatchFiles::in(config_dir);
    ::unlink(files.healthy.c_str());
    ::unlink(files.rollback.c_str());
    return files::write_file_durably(files.armed, watch_record_text(record));
}

HealthReport report_healthy(const std::filesystem::path& config_dir, std::string_view running_version,
                            const std::filesystem::path& application_file) {
    const auto files = WatchFiles::in(config_dir);
    auto record = read_trusted(files.armed, application_file);
    // A record for another version is left in place for finish_interrupted_watch to undo at a
    // start.
    if (!record || !updater::same_version(record->version, running_version)) return HealthReport::NotWatched;
    // A record naming another process, such as a second start or another copy, is not claimed.
    if (!record->process.empty() && record->process != this_process()) return HealthReport::NotWatched;
    // The rename is the claim. ENOENT means the watcher renamed the record to the rollback name
    // first and the rollback is under way.
    if (::rename(files.armed.c_str(), files.healthy.c_str()) != 0) {
        return errno == ENOENT ? HealthReport::TooLate : HealthReport::NotWatched;
    }
    // The kept file goes before the claim, so a kill in between leaves a healthy claim that the
    // next start completes.
    discard_previous_file(record->backup);
    ::unlink(files.healthy.c_str());
    return HealthReport::Confirmed;
}

InterruptedWatch finish_interrupted_watch(const std::filesystem::path& config_dir, std::string_view running_version,
                                          const std::filesystem::path& application_file) {
    const auto files = WatchFiles::in(config_dir);
    // A healthy claim is checked first: the new version already won, and only cleanup remains.
    if (auto record = read_trusted(files.healthy, application_file)) {
        discard_previous_file(record->backup);
        ::unlink(files.healthy.c_str());
        return InterruptedWatch::Finished;
    }
    if (auto record = read_trusted(files.armed, application_file)) {
        if (!updater::same_version(record->version, running_version)) {
            disarm(config_dir, *record);
            return InterruptedWatch::Finished;
        }
        // The watched process and its watcher are gone (a power cut, a kill
        // of both): the claim the watcher did not make is made here.
        if (!record->process.empty() && !still_runs(record->process)) {
            // A failed rename leaves nothing to roll back at this start.
            if (::rename(files.armed.c_str(), files.rollback.c_str()) != 0) return InterruptedWatch::None;
        }
    }
    // Also reached after the rename above, or when an armed record is left alone because its
    // process still runs, has no process, or fails the checks. A rollback claim from an earlier
    // run is then finished.
    auto record = read_trusted(files.rollback, application_file);
    if (!record) return InterruptedWatch::None;
    // A missing backup means the watcher already renamed it back before being killed; only the
    // remaining cleanup runs.
    if (is_there(record->backup)) {
        // Left for a later start when the previous file cannot be put back.
        if (::rename(record->backup.c_str(), record->target.c_str()) != 0) return InterruptedWatch::Finished;
        files::sync_directory(record->target.parent_path());
    }
    ::rmdir(record->backup.parent_path().c_str());
    // The failed version is added to the failed-updates list as read now, not to the text the
    // watcher prepared.
    auto failed = read_failed_updates(config_dir).with_rollback(record->version, record->previous_version);
    (void)write_failed_updates(config_dir, failed);
    ::unlink(files.rollback.c_str());
    // Restart only when the running version is the one that failed. Running 2.1 with a claim for
    // 2.1 restarts into the restored file; running 2.0 with that claim carries on.
    return updater::same_version(record->version, running_version) ? InterruptedWatch::RestartIntoRestored
                                                                   : InterruptedWatch::Finished;
}

}  // namespace korvel::update_flow
