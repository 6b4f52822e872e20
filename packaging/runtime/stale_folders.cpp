#include "stale_folders.h"

#include "extract.h"
#include "image_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

namespace korvel::runtime {
namespace {

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A folder of this user, not a link.
bool own_folder(const std::string& path) {
    struct stat status{};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
}

// A mount whose server is gone: the kernel answers ENOTCONN for it.
bool dead_mount(const std::string& path) {
    struct stat status{};
    return ::stat(path.c_str(), &status) != 0 && errno == ENOTCONN;
}

// The FUSE mounts of this user at "{parent}/.mount_*", from /proc/self/mountinfo
// (a dead mount cannot be looked at itself: even its owner is unknown).
std::vector<std::string> own_mounts_in(const std::string& parent) {
    std::vector<std::string> found;
    std::ifstream mounts("/proc/self/mountinfo");
    const std::string below = parent + "/" + kMountPrefix;
    const std::string owner = "user_id=" + std::to_string(::geteuid());
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent_id, device, root, point;
        fields >> id >> parent_id >> device >> root >> point;
        const auto separator = line.find(" - ");
        if (separator == std::string::npos || point.rfind(below, 0) != 0) continue;
        std::istringstream tail(line.substr(separator + 3));
        std::string type, source, options;
        tail >> type >> source >> options;
        // The mount point's octal escapes (a blank is \040) never occur in
        // our names; a point that has one is not ours.
        if (type.rfind("fuse", 0) != 0 || point.find('\\') != std::string::npos) continue;
        if (("," + options + ",").find("," + owner + ",") != std::string::npos) found.push_back(point);
    }
    return found;
}

bool unlocked(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

}  // namespace

int lock_extracted_folder(const std::string& folder) {
    // Not closed on exec: the application holds the lock as well.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    ::close(fd);
    return -1;
}

void clear_stale_folders(const std::string& parent) {
    for (const auto& mount : own_mounts_in(parent)) {
        if (!dead_mount(mount)) continue;
        detach_mount(mount);
        ::rmdir(mount.c_str());
    }
    DIR* folder = ::opendir(parent.c_str());
    if (!folder) return;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(folder)) names.emplace_back(entry->d_name);
    ::closedir(folder);
    for (const auto& name : names) {
        const std::string path = parent + "/" + name;
        if (starts_with(name, kExtractedPrefix) && own_folder(path) && unlocked(path)) {
            remove_tree(path);
        }
    }
}

}  // namespace korvel::runtime
