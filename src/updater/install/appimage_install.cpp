/*
 * Replaces the application's AppImage with a new one, taken either directly from an ELF package or
 * from the AppImage entry of a gzip tar package. install_appimage finds a scratch directory on the
 * application's device and moves the current file there as a backup. swap_in then writes the new
 * file beside it and moves it over the application file. On failure the backup is put back, and
 * the scratch directory is kept if even that fails.
 */
#include "updater/install/appimage_install.h"

#include "updater/error.h"
#include "updater/install/io_error.h"
#include "updater/install/package_format.h"
#include "updater/install/scratch_directory.h"
#include "updater/install/tar_appimage.h"

#include <cerrno>
#include <optional>
#include <sys/stat.h>

namespace korvel::updater::install {
namespace {

constexpr std::string_view kScratchPrefix = "korvel-current-app-";
constexpr const char* kBackupName = "current_app.AppImage";
constexpr const char* kIncomingName = "incoming.AppImage";

// Writes the new application file inside the scratch directory and moves it
// over the application file.
void swap_in(std::span<const std::uint8_t> package, mode_t recorded_mode, const std::filesystem::path& application_file,
             const std::filesystem::path& scratch, const StepHook& hook) {
    IncomingFile incoming(scratch / kIncomingName, hook);
    // A plain AppImage inherits the current file's permission bits; an archive entry brings its
    // own bits, which replace them.
    mode_t mode = recorded_mode;
    if (is_appimage_package(package)) {
        incoming.write(package);
    } else {
        auto entry_mode = unpack_appimage_entry(package, incoming);
        if (!entry_mode) throw UpdaterError(FailureClass::Other, "binary for the current target not found in the archive");
        mode = *entry_mode;
    }
    incoming.finish(mode);
    incoming.move_to(application_file);
}

}  // namespace

void install_appimage(std::span<const std::uint8_t> package, const std::filesystem::path& application_file,
                      const InstallEnvironment& environment, const StepHook& hook) {
    struct stat application{};
    // This stat fails early for a missing application file and gives the device number that the
    // scratch directory must share.
    if (::stat(application_file.c_str(), &application) != 0) throw io_error(errno);
    if (!is_appimage_package(package) && !is_gzip_package(package)) {
        throw UpdaterError(FailureClass::Other, "invalid updater binary format");
    }

    for (const auto& parent : scratch_parents(environment, application_file)) {
        auto scratch = ScratchDirectory::create(parent, kScratchPrefix);
        if (!scratch) continue;

        struct stat scratch_status{};
        // Parents on another device, or whose scratch directory cannot be examined, are skipped in
        // favour of the next parent.
        if (::stat(scratch->path().c_str(), &scratch_status) != 0 || scratch_status.st_dev != application.st_dev) {
            continue;  // the scratch directory is removed as it goes out of scope
        }
        if (::chmod(scratch->path().c_str(), 0700) != 0) throw io_error(errno);
        // The mode is read again right before the backup, so permissions changed since the first
        // stat are the ones carried over. & 07777 keeps the special and rwx bits, so 0100755
        // becomes 0755.
        if (::stat(application_file.c_str(), &application) != 0) throw io_error(errno);

        auto backup = scratch->path() / kBackupName;
        if (auto error = keep_backup(application_file, backup)) {
            // EXDEV from the backup means this parent still crosses file systems, so the next
            // parent is tried instead of failing.
            if (error.value() == EXDEV) continue;
            throw io_error(error.value());
        }
        if (hook) hook(SwapStep::BackupMade);

        try {
            swap_in(package, application.st_mode & 07777, application_file, scratch->path(), hook);
        } catch (const UpdaterError&) {
            // Every UpdaterError, io_error ones included, triggers restoration. If restoring
            // fails, the scratch directory is kept so the backup named in the message still
            // exists.
            if (!restore_if_missing(application_file, backup)) {
                scratch->keep();
                throw UpdaterError(FailureClass::Other,
                                   "failed to install the update and to restore the previous app, which was left at " +
                                       backup.string());
            }
            throw;
        }
        return;
    }
    // Reached when every parent was skipped, which includes the case where no scratch directory
    // could be created at all.
    throw UpdaterError(FailureClass::Other, "temp directory is not on the same mount point as the app");
}

}  // namespace korvel::updater::install
