#include "platform/relaunch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace korvel::platform {

void relaunch(const std::vector<std::string>& arguments) {
    std::string file;
    struct stat st;
    const char* appimage = std::getenv("APPIMAGE");
    if (appimage && ::stat(appimage, &st) == 0 && S_ISREG(st.st_mode)) {
        file = appimage;
    } else {
        char path[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
        if (n <= 0) return;
        file.assign(path, static_cast<std::size_t>(n));
        // A replaced executable shows as "path (deleted)"; the new file is at path.
        const std::string deleted = " (deleted)";
        if (file.size() > deleted.size() && file.compare(file.size() - deleted.size(), deleted.size(), deleted) == 0)
            file.resize(file.size() - deleted.size());
    }
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    ::execv(file.c_str(), argv.data());
}

}  // namespace korvel::platform
