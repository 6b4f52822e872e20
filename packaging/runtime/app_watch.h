#pragma once
// The helper processes of the runtime (the image server, the remover of an
// extracted AppDir) outlive the runtime's own process, which becomes the
// application, and watch it: the application is done with the AppDir once it
// has ended, or once it has handed over to another AppDir (a restart into
// another AppImage keeps the process id: its runtime runs that AppImage's
// AppRun with APPDIR naming the other folder).
//
// Looking at the program the process runs is not enough: a start that only
// installs an update and restarts can run from the AppDir for less time than
// any interval of looking, and AppRun is a script whose interpreter lives
// elsewhere. So the watch is told when the runtime hands over to AppRun (a
// pipe closed on exec), and from then on reads the APPDIR the process was
// started with, which only the next runtime changes.

#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace korvel::runtime {

class AppWatch {
public:
    // `appdir` is where the application's files are; `pid` the process that
    // runs AppRun; `launched` the reading end of a pipe whose writing end
    // only that process holds, closed on exec.
    AppWatch(pid_t pid, const std::string& appdir, int launched);
    ~AppWatch();
    AppWatch(const AppWatch&) = delete;
    AppWatch& operator=(const AppWatch&) = delete;

    // Becomes readable when the process ends; -1 where the system has no process descriptors.
    int fd() const { return pidfd_; }
    // The descriptors a helper must keep open for the watch.
    std::vector<int> fds() const { return {pidfd_, launched_fd_}; }

    // True once the application has ended or handed over to another AppDir,
    // or the helper was asked to terminate (SIGTERM). Cheap enough to ask
    // after every request the image server answers.
    bool done();

    // How often a helper looks at the application when nothing else wakes it.
    static constexpr int look_every_ms = 250;

    // Waits, looking at the application every look_every_ms, until done().
    void wait();

private:
    bool handed_over() const;

    pid_t pid_;
    int pidfd_;
    int launched_fd_;
    bool launched_ = false;
    std::string exe_link_;
    std::string environment_file_;
    std::string appdir_;
};

// Runs `helper` in a process of its own with a watch on the calling process
// and its AppDir `appdir`: in a session of its own, in the folder /, no child
// of the caller, deaf to the terminal's signals. Returns once that process
// exists; the helper ends the process when it returns.
void start_helper(const std::string& appdir, const std::function<void(AppWatch&)>& helper);

// Points the standard streams of a helper to /dev/null and closes every
// other descriptor but `kept` and the watch's, so that it holds none of the
// caller's pipes open.
void keep_only(const AppWatch& watch, std::initializer_list<int> kept = {});

}  // namespace korvel::runtime
