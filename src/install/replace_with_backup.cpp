#include "install/replace_with_backup.h"

#include "files/utf8.h"
#include "files/io_failure.h"
#include "install/payload_rule.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::install {

using files::io_failure;

namespace {

std::string file_name_or_app(const std::filesystem::path& target) {
    std::string name = target.filename().string();
    return files::is_valid_utf8(name) ? name : "app";
}

// Whether `path` is a second name of the file at `target` (a hard link
// keep_backup() made): it holds nothing the target does not.
bool is_second_name_of(const std::filesystem::path& target, const std::filesystem::path& path) {
    struct stat kept{};
    struct stat current{};
    return ::lstat(path.c_str(), &kept) == 0 && ::lstat(target.c_str(), &current) == 0 && S_ISREG(kept.st_mode) &&
           kept.st_dev == current.st_dev && kept.st_ino == current.st_ino;
}

// After a failed write the target still holds the previous file: its second
// name goes, so that nothing of this attempt stands in the way of the next.
void drop_second_name(const std::filesystem::path& target, const std::filesystem::path& backup) {
    if (is_second_name_of(target, backup)) ::unlink(backup.c_str());
}

// Writes the new file at `path` with `write`, flushes it and renames it over
// `target`.
Status put_new_file(const std::filesystem::path& target, const std::filesystem::path& path,
                    const ContentWriter& write, mode_t target_mode, const StepHook& hook) {
    auto incoming = IncomingFile::create(path, hook);
    if (!incoming) return incoming.failure();
    const auto mode = write(*incoming, target_mode);
    if (!mode) return mode.failure();
    if (auto finished = incoming->finish(installed_mode(*mode)); !finished) return finished;
    return incoming->move_to(target);
}

}  // namespace

Result<ReplaceOutcome> replace_file(const std::filesystem::path& target, const ReplacementFiles& files,
                                    const ContentWriter& write, const StepHook& hook) {
    struct stat status{};
    if (::stat(target.c_str(), &status) != 0) return io_failure(errno);

    const auto backup = keep_backup(target, files.backup);
    if (!backup) return backup.failure();
    if (*backup == Backup::CrossDevice) return ReplaceOutcome::CrossDevice;
    if (hook) hook(SwapStep::BackupMade);

    Status put;
    try {
        put = put_new_file(target, files.incoming, write, status.st_mode & 07777, hook);
    } catch (...) {
        // Whatever else ends the replacement (memory running out, a hook that
        // throws): the previous file is put back before it goes on.
        if (restore_if_missing(target, files.backup)) drop_second_name(target, files.backup);
        throw;
    }
    if (!put) {
        if (!restore_if_missing(target, files.backup)) return ReplaceOutcome::TargetLost;
        drop_second_name(target, files.backup);
        return put.failure();
    }
    ::unlink(files.backup.c_str());
    return ReplaceOutcome::Replaced;
}

std::filesystem::path backup_path_of(const std::filesystem::path& target) {
    return target.parent_path() / (file_name_or_app(target) + ".previous");
}

std::filesystem::path incoming_path_of(const std::filesystem::path& target) {
    return target.parent_path() / ("." + file_name_or_app(target) + ".incoming");
}

Failure target_lost_failure(const std::filesystem::path& backup) {
    return {FailureClass::Other,
            "failed to install the update and to restore the previous app, which was left at " + backup.string()};
}

Status replace_with_backup(const std::filesystem::path& target, std::span<const std::uint8_t> content,
                           const StepHook& hook) {
    const auto write_content = [content](IncomingFile& incoming, mode_t target_mode) -> Result<mode_t> {
        if (auto written = incoming.write(content); !written) return written.failure();
        return target_mode;
    };
    const ReplacementFiles files{backup_path_of(target), incoming_path_of(target)};
    // These names beside the target belong to a replacement only while it
    // runs; a file found under one of them is someone else's and is kept,
    // unless it is merely a second name of the target (a backup that an
    // earlier attempt left), which holds nothing and goes.
    drop_second_name(target, files.backup);
    for (const auto& path : {files.backup, files.incoming}) {
        struct stat status{};
        if (::lstat(path.c_str(), &status) == 0) return io_failure(EEXIST);
    }
    const auto replaced = replace_file(target, files, write_content, hook);
    if (!replaced) return replaced.failure();
    switch (*replaced) {
        case ReplaceOutcome::Replaced: break;
        case ReplaceOutcome::CrossDevice: return io_failure(EXDEV);
        case ReplaceOutcome::TargetLost: return target_lost_failure(files.backup);
    }
    return {};
}

}  // namespace korvel::install
