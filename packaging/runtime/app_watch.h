#pragma once
// The helper processes of the runtime (the image server, the remover of an
// extracted AppDir) outlive the runtime's own process, which becomes the
// application, and watch it: the application is done with the AppDir once it
// has ended, or once it has run a program from the AppDir and then replaced
// itself with one from elsewhere (a restart into another AppImage keeps the
// process id).

#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <string>

namespace korvel::runtime {

class AppWatch {
public:
    // `appdir` is where the application's files are; `pid` the process that runs AppRun.
    AppWatch(pid_t pid, const std::string& appdir);
    ~AppWatch();
    AppWatch(const AppWatch&) = delete;
    AppWatch& operator=(const AppWatch&) = delete;

    // Becomes readable when the process ends; -1 where the system has no process descriptors.
    int fd() const { return pidfd_; }

    // True once the application has ended or left the AppDir, or the helper
    // was asked to terminate (SIGTERM). Cheap enough to ask after every
    // request the image server answers.
    bool done();

    // How often a helper looks at the application when nothing else wakes it:
    // an application that runs from the AppDir for a shorter time and then
    // restarts keeps its old AppDir until its process ends.
    static constexpr int look_every_ms = 250;

    // Waits, looking at the application every look_every_ms, until done().
    void wait();

private:
    pid_t pid_;
    int pidfd_;
    std::string exe_link_;
    std::string inside_;
    bool seen_inside_ = false;
};

// Runs `helper` in a process of its own with a watch on the calling process
// and its AppDir `appdir`: in a session of its own, in the folder /, no child
// of the caller, deaf to the terminal's signals. Returns once that process
// exists; the helper ends the process when it returns.
void start_helper(const std::string& appdir, const std::function<void(AppWatch&)>& helper);

// Points the standard streams of a helper to /dev/null and closes every
// other descriptor but `kept`, so that it holds none of the caller's pipes open.
void keep_only(std::initializer_list<int> kept);

}  // namespace korvel::runtime
