// The program at the start of every Korvel Workspace AppImage. It mounts the
// image appended to it (through FUSE, or by extracting it without FUSE), runs
// the AppDir's AppRun with the arguments it was given and leaves nothing
// behind when the application ends.
//
// The process itself becomes the application, so its id, exit status and
// signals are the application's; helper processes serve or remove the AppDir
// and clean up after it (app_watch.h).

#include "app_watch.h"
#include "appimage_file.h"
#include "extract.h"
#include "image_server.h"
#include "stale_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace korvel::runtime {
namespace {

constexpr const char* usage = R"(Options, given as the first argument to the AppImage:
  --appimage-extract [PATTERN]  write the AppDir (or its paths matching PATTERN) to ./squashfs-root
  --appimage-extract-and-run    run without FUSE: extract to a temporary folder, run, remove it;
                                the environment variable APPIMAGE_EXTRACT_AND_RUN=1 does the same
  --appimage-mount              mount the AppDir, print where, and keep it until interrupted
  --appimage-offset             print where the image starts in the file
  --appimage-updateinformation  print the update information
  --appimage-version            print the version of this runtime
  --appimage-help               print this text
Any other arguments go to the application.
)";

void say(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// TMPDIR is used only when it is an absolute path to an existing folder; a relative or missing
// value such as "tmp" falls back to /tmp.
std::string temporary_parent() {
    const char* tmpdir = std::getenv("TMPDIR");
    struct stat st;
    if (tmpdir && tmpdir[0] == '/' && ::stat(tmpdir, &st) == 0 && S_ISDIR(st.st_mode)) return tmpdir;
    return "/tmp";
}

// A fresh private folder "<TMPDIR>/<prefix><start of the file name><random>".
std::string private_folder(const AppImageFile& appimage, const std::string& prefix) {
    // For a path without '/', rfind gives npos and npos + 1 wraps to 0, so the whole name is
    // taken. Example: /home/u/Korvel-Workspace.AppImage gives "Korvel-W" and the pattern
    // /tmp/.mount_Korvel-WXXXXXX, whose X's mkdtemp replaces.
    const std::string name = appimage.path.substr(appimage.path.rfind('/') + 1).substr(0, 8);
    std::string pattern = temporary_parent() + "/" + prefix + name + "XXXXXX";
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

bool executable_on_path(const std::string& program) {
    // /usr/bin and /bin are searched ahead of PATH, so an unset or empty PATH still finds the
    // usual install locations.
    std::string path = std::string("/usr/bin:/bin:") + (std::getenv("PATH") ? std::getenv("PATH") : "");
    // start <= size lets the segment after the last ':' be examined. Empty segments, such as the
    // one after "/bin:" when PATH is empty, are skipped rather than read as the current folder,
    // and start = size + 1 ends the loop.
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find(':', start), path.size());
        const std::string candidate = path.substr(start, end - start) + "/" + program;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Why FUSE cannot serve this user, if it cannot.
std::string fuse_missing() {
    // Opening and closing /dev/fuse checks that the device exists and that this user may use it;
    // the errno text names the cause.
    const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0) return std::string("/dev/fuse cannot be opened (") + std::strerror(errno) + ")";
    ::close(device);
    // Root mounts and unmounts without the fusermount3 helper, so only other users need it; an
    // empty result means FUSE can be used.
    if (::geteuid() != 0 && !executable_on_path("fusermount3")) return "fusermount3 is not installed";
    return {};
}

void cannot_mount(const AppImageFile& appimage, const std::string& reason) {
    say("Cannot mount " + appimage.path + ": " + reason + ".\n"
        "To mount itself the AppImage needs FUSE 3 (Debian/Ubuntu: sudo apt install fuse3; Fedora: sudo dnf install "
        "fuse3; openSUSE: sudo zypper install fuse3; Arch: sudo pacman -S fuse3).\n"
        "To run it without FUSE, start it with --appimage-extract-and-run as the first argument, or with "
        "APPIMAGE_EXTRACT_AND_RUN=1 in the environment: it is then unpacked to a temporary folder that is removed "
        "when the application ends.");
}

[[noreturn]] void run_apprun(const AppImageFile& appimage, const std::string& appdir, const char* argv0,
                             std::vector<char*> arguments) {
    char owd[PATH_MAX];
    ::setenv("APPIMAGE", appimage.path.c_str(), 1);
    ::setenv("APPDIR", appdir.c_str(), 1);
    // OWD is left unset when the working folder cannot be named, for example when its path does
    // not fit in PATH_MAX.
    if (::getcwd(owd, sizeof owd)) ::setenv("OWD", owd, 1);
    ::setenv("ARGV0", argv0, 1);
    const std::string apprun = appdir + "/AppRun";
    // arguments is taken by value, so putting AppRun's path in front as argv[0] and appending the
    // null terminator leaves the caller's vector untouched.
    arguments.insert(arguments.begin(), const_cast<char*>(apprun.c_str()));
    arguments.push_back(nullptr);
    ::execv(apprun.c_str(), arguments.data());
    // execv returns only on failure; on success this process, with its id, becomes AppRun.
    say("Cannot run " + apprun + ": " + std::strerror(errno));
    std::exit(1);
}

// Mounts the image at a fresh private folder and returns it; without FUSE,
// says so and how to run anyway, and returns nothing.
std::optional<std::string> mount_image(const AppImageFile& appimage) {
    std::string failure = fuse_missing();
    std::string mountpoint;
    if (failure.empty()) {
        mountpoint = private_folder(appimage, kMountPrefix);
        if (mountpoint.empty()) failure = "no folder for the mount point in " + temporary_parent();
    }
    if (failure.empty()) {
        if (const auto server_failure = start_image_server(appimage, mountpoint)) {
            ::rmdir(mountpoint.c_str());
            failure = *server_failure;
        }
    }
    if (failure.empty()) return mountpoint;
    cannot_mount(appimage, failure);
    return std::nullopt;
}

int mount_and_run(const AppImageFile& appimage, const char* argv0, const std::vector<char*>& arguments) {
    const auto mountpoint = mount_image(appimage);
    if (!mountpoint) return 1;
    // run_apprun does not return, so the mount outlives this function; the image server removes it
    // once the application has ended.
    run_apprun(appimage, *mountpoint, argv0, arguments);
}

int extract_and_run(const AppImageFile& appimage, const char* argv0, const std::vector<char*>& arguments) {
    const std::string appdir = private_folder(appimage, kExtractedPrefix);
    if (appdir.empty()) {
        say("Cannot create a temporary folder in " + temporary_parent() + ": " + std::strerror(errno));
        return 1;
    }
    // The lock is taken before extracting, so a concurrent clear_stale_folders sees the
    // half-written folder as locked and leaves it. The descriptor passes to the helper and, since
    // it is not close-on-exec, to AppRun.
    const int lock = lock_extracted_folder(appdir);
    if (const auto failure = extract_image(appimage, appdir)) {
        remove_tree(appdir);
        say("Cannot extract " + appimage.path + ": " + *failure);
        return 1;
    }
    // The helper keeps only the lock descriptor, waits for the application to end and then removes
    // the AppDir; as long as either of them holds the lock, other runtimes leave the folder alone.
    start_helper(appdir, [&](AppWatch& watch) {
        keep_only(watch, {lock});
        watch.wait();
        remove_tree(appdir);
    });
    // A restart of the application runs this way again.
    ::setenv("APPIMAGE_EXTRACT_AND_RUN", "1", 1);
    run_apprun(appimage, appdir, argv0, arguments);
}

int extract_here(const AppImageFile& appimage, const char* pattern) {
    const std::string target = "squashfs-root";
    // An existing squashfs-root is accepted and extracted into again, but only after it passes the
    // checks below.
    if (::mkdir(target.c_str(), 0755) != 0 && errno != EEXIST) {
        say("Cannot create " + target + ": " + std::strerror(errno));
        return 1;
    }
    // Only into a folder of this user: never through a link, never into
    // someone else's folder.
    struct stat status{};
    // lstat, not stat, so that a link named squashfs-root is seen as a link and not followed.
    // mkdir fails with EEXIST for such a link, which is why this check comes after it.
    const char* refused = ::lstat(target.c_str(), &status) != 0 ? "gone"
                          : S_ISLNK(status.st_mode)             ? "a symbolic link"
                          : !S_ISDIR(status.st_mode)            ? "not a folder"
                          : status.st_uid != ::geteuid()        ? "another user's folder"
                                                                : nullptr;
    if (refused) {
        say("Cannot extract into " + target + ": it is " + refused + "; remove or rename it first.");
        return 1;
    }
    if (const auto failure = extract_image(appimage, target, pattern)) {
        say("Cannot extract " + appimage.path + ": " + *failure);
        return 1;
    }
    return 0;
}

int mount_until_interrupted(const AppImageFile& appimage) {
    const auto mountpoint = mount_image(appimage);
    if (!mountpoint) return 1;
    std::printf("%s\n", mountpoint->c_str());
    std::fflush(stdout);
    // The image server unmounts once this process has ended.
    for (;;) ::pause();
}

}  // namespace
}  // namespace korvel::runtime

int main(int argc, char** argv) {
    using namespace korvel::runtime;
    char self[PATH_MAX];
    // Resolving /proc/self/exe gives the real path of the running AppImage file, with any links
    // resolved; this path later becomes the APPIMAGE variable.
    const auto appimage = ::realpath("/proc/self/exe", self) ? open_appimage(self) : std::nullopt;
    if (!appimage) {
        say("Cannot read the AppImage file itself");
        return 1;
    }
    const std::string option = argc > 1 ? argv[1] : "";
    // True for the options that read or run the image and for any first argument that is not an
    // --appimage- option, including none. Only then is the image checked for damage and are stale
    // folders cleared, so the print-only options still work on a damaged file.
    const bool runs_image = option == "--appimage-extract" || option == "--appimage-mount" ||
                            option == "--appimage-extract-and-run" || option.rfind("--appimage-", 0) != 0;
    if (runs_image) {
        if (const auto damage = image_damage(*appimage)) {
            say(appimage->path + " is damaged (" + *damage + "). Download Korvel Workspace again.");
            return 1;
        }
        clear_stale_folders(temporary_parent());
    }
    // std::min(argc, 1) keeps the range valid when argc is 0; argv[0] is dropped because
    // run_apprun puts AppRun's own path first.
    std::vector<char*> arguments(argv + std::min(argc, 1), argv + argc);
    const char* argv0 = argc > 0 ? argv[0] : appimage->path.c_str();

    if (option == "--appimage-help") {
        std::fputs(usage, stdout);
    } else if (option == "--appimage-version") {
        std::printf("Korvel Workspace AppImage runtime %s\n", KORVEL_RUNTIME_VERSION);
    } else if (option == "--appimage-offset") {
        std::printf("%lld\n", static_cast<long long>(appimage->image_offset));
    } else if (option == "--appimage-updateinformation") {
        std::printf("%s\n", section_text(*appimage, ".upd_info").c_str());
    } else if (option == "--appimage-extract") {
        return extract_here(*appimage, argc > 2 ? argv[2] : nullptr);
    } else if (option == "--appimage-mount") {
        return mount_until_interrupted(*appimage);
    } else if (option == "--appimage-extract-and-run") {
        // The option itself is removed so the application never sees it; arguments is not empty
        // here because argc > 1.
        arguments.erase(arguments.begin());
        return extract_and_run(*appimage, argv0, arguments);
    } else if (option.rfind("--appimage-", 0) == 0) {
        say("Unknown option " + option + "; --appimage-help lists the options.");
        return 1;
    } else {
        const char* without_fuse = std::getenv("APPIMAGE_EXTRACT_AND_RUN");
        if (without_fuse && std::strcmp(without_fuse, "1") == 0) return extract_and_run(*appimage, argv0, arguments);
        return mount_and_run(*appimage, argv0, arguments);
    }
    return 0;
}
