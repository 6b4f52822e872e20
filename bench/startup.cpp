/*
 * Measures how long a program takes to paint its largest window on a given X display, and the peak
 * resident memory of its process tree. measure_startup forks the program into its own process
 * group, then polls. largest_window picks the biggest viewable top-level window, painted samples
 * its pixels below the top band, and tree_resident_bytes sums resident pages from /proc for every
 * process whose parent chain reaches the child. Polling stops a settle time after first paint or
 * at a one-minute deadline, and then the whole group is killed. unused_display_number and
 * cold_start_environment prepare what the caller passes in.
 */
#include "startup.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvel::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Windows come and go while they are looked at; a query about one that is
// gone just fails.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The largest mapped top-level window.
Window largest_window(Display* display) {
    Window root_return, parent, *children = nullptr;
    unsigned int count = 0;
    Window best = 0;
    long best_area = 0;
    // Only direct children of the root are looked at, so a window nested inside a window-manager
    // frame is reached only through its frame.
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        const long area = static_cast<long>(attributes.width) * attributes.height;
        // Windows narrower than 300 pixels are never chosen, whatever their area; on equal areas
        // the earlier child in the list stays.
        if (attributes.width >= 300 && area > best_area) {
            best = children[i];
            best_area = area;
        }
    }
    if (children) XFree(children);
    return best;
}

// True when the window, below the height of a menu bar, holds more than one
// colour.
bool painted(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    // Example: a height of 800 skips 40 rows, while a height of 60 skips only 30, so some rows are
    // always left to sample.
    const int top = std::min(40, attributes.height / 2);
    XImage* image = XGetImage(display, window, 0, top, attributes.width, attributes.height - top, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool varied = false;
    // A stride of 3 in both directions reads about one pixel in nine and stops at the first one
    // that differs.
    for (int y = 0; y < image->height && !varied; y += 3)
        for (int x = 0; x < image->width && !varied; x += 3) varied = XGetPixel(image, x, y) != first;
    XDestroyImage(image);
    return varied;
}

// Resident memory of `root` and all its descendants, in bytes.
double tree_resident_bytes(pid_t root) {
    std::map<pid_t, pid_t> parent_of;
    std::map<pid_t, double> resident;
    const long page = sysconf(_SC_PAGESIZE);
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    while (dirent* entry = readdir(proc)) {
        // Entries such as "self" or "." give 0 from atoi and are skipped.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The command name in parentheses may hold spaces or ')', so the fields are read after the
        // last ')', skipping the following space.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        parent_of[pid] = ppid;
        std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
        long size = 0, pages = 0;
        // The second statm field is the resident page count; a process that is gone by now leaves
        // both values at 0.
        statm >> size >> pages;
        resident[pid] = static_cast<double>(pages) * page;
    }
    closedir(proc);
    double total = 0;
    for (const auto& [pid, ppid] : parent_of) {
        // The walk counts the process itself when it is root and ends at pid 1 or at a parent
        // missing from the map.
        for (pid_t p = pid; p > 1; p = parent_of.count(p) ? parent_of[p] : 0) {
            if (p == root) {
                total += resident[pid];
                break;
            }
        }
    }
    return total;
}

}  // namespace

std::string unused_display_number() {
    std::set<std::string> taken;
    std::ifstream sockets("/proc/net/unix");
    const std::string prefix = "/tmp/.X11-unix/X";
    for (std::string line; std::getline(sockets, line);) {
        const auto at = line.find(prefix);
        if (at != std::string::npos) taken.insert(line.substr(at + prefix.size()));
    }
    // Away from the low numbers that desktops and -displayfd hand out first.
    for (int n = 90 + getpid() % 400;; ++n)
        if (!taken.count(std::to_string(n))) return std::to_string(n);
}

StartupSample measure_startup(const std::vector<std::string>& argv, const std::string& display_name,
                              const std::map<std::string, std::string>& env, double settle_seconds) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) throw std::runtime_error("cannot open display " + display_name);
    XSetErrorHandler(ignore_x_error);

    // The clock starts before fork, so the time includes fork and exec.
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // Its own process group lets kill(-child) reach the descendants that stay in it.
        setpgid(0, 0);
        setenv("DISPLAY", display_name.c_str(), 1);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv does no PATH search, so argv[0] must be a path; 127 marks a failed exec.
        execv(args[0], args.data());
        _exit(127);
    }

    StartupSample sample;
    double peak = 0;
    bool seen = false;
    Clock::time_point shown;
    const auto deadline = start + std::chrono::seconds(60);
    for (int round = 0; Clock::now() < deadline; ++round) {
        if (!seen) {
            const Window window = largest_window(display);
            if (window && painted(display, window)) {
                shown = Clock::now();
                sample.first_paint_seconds = std::chrono::duration<double>(shown - start).count();
                seen = true;
            }
        }
        // Before first paint, memory is read only every tenth round because walking /proc is slow
        // next to the 5 ms poll.
        if (seen || round % 10 == 0) peak = std::max(peak, tree_resident_bytes(child));
        if (seen && std::chrono::duration<double>(Clock::now() - shown).count() >= settle_seconds) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(seen ? 50 : 5));
    }
    // The group is killed and reaped before any throw, so no program outlives a failed
    // measurement.
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    if (!seen) throw std::runtime_error(argv[0] + " showed nothing within a minute");
    sample.peak_memory_mib = peak / (1 << 20);
    return sample;
}

std::map<std::string, std::string> cold_start_environment(const std::string& home) {
    // The proxies point at loopback port 9, so any HTTP or HTTPS request that uses them fails to
    // connect instead of reaching the network.
    return {{"HOME", home},
            {"TMPDIR", home},
            {"XDG_CONFIG_HOME", home + "/config"},
            {"XDG_CACHE_HOME", home + "/cache"},
            {"XDG_DATA_HOME", home + "/data"},
            {"GDK_BACKEND", "x11"},
            {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
            {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
            {"https_proxy", "http://127.0.0.1:9"},
            {"http_proxy", "http://127.0.0.1:9"}};
}

}  // namespace korvel::bench
