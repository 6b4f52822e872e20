// Loaded by the AppImage's copy of WebKitGTK into every process that uses it
// (the application, WebKit's web and network processes). It keeps the AppDir's
// usr folder open at a fixed descriptor, so that the path
// /proc/self/fd/1023/lib/webkit2gtk-4.1, which the packaging writes into the
// bundled library in place of the helper folder compiled into it, names the
// helpers and the injected bundle inside this AppImage in each process,
// whatever the working directory and whatever WebKitGTK the host has.
//
// The descriptor is closed on exec: a helper started by WebKit finds its
// executable through it before the exec completes, and opens its own once its
// copy of WebKitGTK is loaded.

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr int kUsrDescriptor = KORVEL_USR_DESCRIPTOR;

// Cuts the last `count` components off `path` in place.
bool cut_components(char* path, int count) {
    for (; count > 0; --count) {
        char* slash = strrchr(path, '/');
        if (!slash || slash == path) return false;
        *slash = '\0';
    }
    return true;
}

__attribute__((constructor)) void open_usr_folder() {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&open_usr_folder), &info) || !info.dli_fname) return;
    char usr[PATH_MAX];
    // <AppDir>/usr/lib/libkorvel-usr-anchor.so
    if (!realpath(info.dli_fname, usr) || !cut_components(usr, 2)) return;
    const int folder = open(usr, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || folder == kUsrDescriptor) return;
    dup3(folder, kUsrDescriptor, O_CLOEXEC);
    close(folder);
}

}  // namespace
