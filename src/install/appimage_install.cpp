/*
 * Installs a new AppImage in place of the application file through a crash-safe replacement.
 * install_appimage checks the package format, then tries each scratch parent in turn. It needs a
 * private scratch directory on the same device as the application file, so the final rename is one
 * atomic step. It hands replace_file a backup path and an incoming path inside that directory,
 * with a write callback that leads to write_new_file. write_new_file copies a bare executable as
 * it is, or streams the archive entry through write_archive_entry, which checks the leading bytes
 * before any of them reach the incoming file.
 */
#include "install/appimage_install.h"

#include "files/io_failure.h"
#include "install/package_format.h"
#include "install/payload.h"
#include "install/payload_rule.h"
#include "install/replace_with_backup.h"
#include "install/scratch_directory.h"

#include <cerrno>
#include <sys/stat.h>
#include <vector>

namespace korvel::install {
namespace {

constexpr std::string_view kScratchPrefix = "korvel-current-app-";
constexpr const char* kBackupName = "current_app.AppImage";
constexpr const char* kIncomingName = "incoming.AppImage";

Failure not_executable() {
    return {FailureClass::Other, "the AppImage in the update archive is not a Linux executable"};
}

// Writes the AppImage entry of a gzip tar package. Its first bytes are held
// back until they show an installable executable, so an empty entry or a
// script never reaches the incoming file.
PayloadSearch write_archive_entry(std::span<const std::uint8_t> package, IncomingFile& incoming) {
    // Pieces are gathered in head until at least kInstallableHeadBytes have arrived, since one
    // piece can be shorter than that; once checked is set, every later piece goes straight to the
    // incoming file.
    std::vector<std::uint8_t> head;
    bool checked = false;
    auto search = stream_payload(package, ArchiveEntries::Format::GzipTar, [&](std::span<const std::uint8_t> piece) {
        if (checked) return incoming.write(piece);
        head.insert(head.end(), piece.begin(), piece.end());
        // An empty status lets the stream go on without writing anything yet.
        if (head.size() < kInstallableHeadBytes) return Status{};
        if (!is_installable_payload(head)) return Status(not_executable());
        checked = true;
        // The whole buffered head is written at once, so the bytes held back from earlier pieces
        // are not lost.
        return incoming.write(head);
    });
    // An entry shorter than kInstallableHeadBytes ends with checked still false and nothing
    // written, so Found is turned into Stopped carrying the not-executable failure, which
    // write_new_file returns as it is.
    if (search.outcome == PayloadSearch::Outcome::Found && !checked) {
        return {PayloadSearch::Outcome::Stopped, 0, std::nullopt, not_executable()};
    }
    return search;
}

// Writes the new application file: the package itself, or the AppImage that
// a gzip tar package holds, with that entry's permission bits.
Result<mode_t> write_new_file(std::span<const std::uint8_t> package, IncomingFile& incoming, mode_t target_mode) {
    // A bare AppImage is written whole and takes target_mode, the permission bits handed to the
    // write callback.
    if (is_appimage_package(package)) {
        if (auto written = incoming.write(package); !written) return written.failure();
        return target_mode;
    }
    const auto search = write_archive_entry(package, incoming);
    switch (search.outcome) {
        case PayloadSearch::Outcome::Found: return search.mode;
        case PayloadSearch::Outcome::NotFound:
            return Failure{FailureClass::Other, "binary for the current target not found in the archive"};
        case PayloadSearch::Outcome::TooLarge:
            return Failure{FailureClass::Other, "the AppImage in the update archive is larger than 512 MiB"};
        case PayloadSearch::Outcome::Stopped: return *search.stop;
        // Unreadable falls through to the generic message, with the search's error text when it
        // carries one.
        case PayloadSearch::Outcome::Unreadable: break;
    }
    return Failure{FailureClass::Other,
                   "failed to unpack the update archive: " + search.error.value_or("unreadable entry")};
}

}  // namespace

Status install_appimage(std::span<const std::uint8_t> package, const std::filesystem::path& application_file,
                        const InstallEnvironment& environment, const StepHook& hook) {
    struct stat application{};
    // The application file's st_dev is needed to judge each scratch directory below; a stat
    // failure is returned before anything is touched.
    if (::stat(application_file.c_str(), &application) != 0) return files::io_failure(errno);
    // The format is checked before any directory is created, so a package that is neither format
    // leaves nothing behind.
    if (!is_appimage_package(package) && !is_gzip_package(package)) {
        return Failure{FailureClass::Other, "invalid updater binary format"};
    }
    // The callback captures the span by value, which copies only the view and not the package
    // bytes.
    const auto write = [package](IncomingFile& incoming, mode_t target_mode) {
        return write_new_file(package, incoming, target_mode);
    };

    // Parents are tried in order; one where the directory cannot be created or lies on another
    // device is skipped.
    for (const auto& parent : scratch_parents(environment, application_file)) {
        auto scratch = ScratchDirectory::create(parent, kScratchPrefix);
        if (!scratch) continue;

        struct stat scratch_status{};
        if (::stat(scratch->path().c_str(), &scratch_status) != 0 || scratch_status.st_dev != application.st_dev) {
            continue;  // the scratch directory is removed as it goes out of scope
        }
        // The scratch directory is limited to its owner before the backup and incoming files are
        // placed in it; a chmod failure ends the install instead of trying another parent.
        if (::chmod(scratch->path().c_str(), 0700) != 0) return files::io_failure(errno);

        const ReplacementFiles replacement{scratch->path() / kBackupName, scratch->path() / kIncomingName};
        const auto replaced = replace_file(application_file, replacement, write, hook);
        if (!replaced) return replaced.failure();
        switch (*replaced) {
            case ReplaceOutcome::Replaced: return {};
            // CrossDevice moves on to the next parent, and this scratch directory is removed as it
            // leaves scope.
            case ReplaceOutcome::CrossDevice: continue;
            // keep() stops the scratch directory from being removed, since the backup inside it
            // then holds the previous application; the failure names its path.
            case ReplaceOutcome::TargetLost: scratch->keep(); return target_lost_failure(replacement.backup);
        }
    }
    // Reached only when every parent was skipped or reported CrossDevice.
    return Failure{FailureClass::Other, "temp directory is not on the same mount point as the app"};
}

}  // namespace korvel::install
