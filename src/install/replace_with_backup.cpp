#include "install/replace_with_backup.h"

#include "files/utf8.h"
#include "install/io_error.h"
#include "install/payload_rule.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::install {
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

}  // namespace

ReplaceOutcome replace_file(const std::filesystem::path& target, const ReplacementFiles& files,
                            const ContentWriter& write, const StepHook& hook) {
    struct stat status{};
    if (::stat(target.c_str(), &status) != 0) throw io_error(errno);

    if (auto error = keep_backup(target, files.backup)) {
        if (error.value() == EXDEV) return ReplaceOutcome::CrossDevice;
        throw io_error(error.value());
    }
    if (hook) hook(SwapStep::BackupMade);

    try {
        IncomingFile incoming(files.incoming, hook);
        const mode_t mode = installed_mode(write(incoming, status.st_mode & 07777));
        incoming.finish(mode);
        incoming.move_to(target);
    } catch (const updater::UpdaterError&) {
        if (!restore_if_missing(target, files.backup)) return ReplaceOutcome::TargetLost;
        drop_second_name(target, files.backup);
        throw;
    } catch (...) {
        if (restore_if_missing(target, files.backup)) drop_second_name(target, files.backup);
        throw;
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

void replace_with_backup(const std::filesystem::path& target, std::span<const std::uint8_t> content,
                         const StepHook& hook) {
    const auto write_content = [content](IncomingFile& incoming, mode_t target_mode) {
        incoming.write(content);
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
        if (::lstat(path.c_str(), &status) == 0) throw io_error(EEXIST);
    }
    switch (replace_file(target, files, write_content, hook)) {
        case ReplaceOutcome::Replaced: return;
        case ReplaceOutcome::CrossDevice: throw io_error(EXDEV);
        case ReplaceOutcome::TargetLost: throw target_lost_error(files.backup);
    }
}

}  // namespace korvel::install
