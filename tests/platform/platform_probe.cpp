// Runs the GTK platform on its own with a small page, in one of the scenarios
// that test_platform.py asks for. Every start appends a line to the file named
// by KORVEL_PROBE_LOG, so that a test can count the starts of a restart.
#include "platform/gtk_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

using korvel::platform::GtkPlatform;
using korvel::platform::WindowDescription;
using korvel::platform::WindowEvent;

// Counts the lines of the log (the earlier starts) and appends this start's.
int note_start(const char* log) {
    int earlier = 0;
    {
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line)) ++earlier;
    }
    std::ofstream(log, std::ios::app) << "start\n";
    return earlier;
}

WindowDescription window(const std::string& label, const std::string& owner) {
    WindowDescription d;
    d.label = label;
    d.page = "index.html";
    d.title = label;
    d.size = {320, 200};
    d.owner = owner;
    if (!owner.empty()) {
        d.min_size = d.max_size = d.size;
        d.resizable = d.maximizable = d.minimizable = false;
        d.empty_menu = true;
    }
    return d;
}

// Opens and closes the auxiliary window "about" `rounds` times, each close a
// normal close request from a worker thread, then ends with 0. Every close must
// be reported for "about", and the window must be gone when it is.
void open_and_close(GtkPlatform& platform, int rounds) {
    static int closed = 0;
    platform.on_window_event([&platform, rounds](const WindowEvent& event) {
        // The end of the run closes the rest.
        if (event.kind != WindowEvent::Kind::Destroyed || closed == rounds) return;
        if (event.label != "about" || platform.find_window("about")) {
            std::fprintf(stderr, "unexpected close of \"%s\"\n", event.label.c_str());
            std::_Exit(3);
        }
        if (++closed == rounds) {
            platform.exit(0);
            return;
        }
        platform.post([&platform] { platform.create_window(window("about", "main")); });
    });
    platform.on_window_event([&platform](const WindowEvent& event) {
        if (event.kind != WindowEvent::Kind::Created || event.label != "about") return;
        std::thread([window = platform.find_window("about")] { window->close(); }).detach();
    });
    platform.create_window(window("about", "main"));
}

}  // namespace

int main(int argc, char** argv) {
    const char* log = std::getenv("KORVEL_PROBE_LOG");
    if (argc < 2 || !log) {
        std::fprintf(stderr, "usage: KORVEL_PROBE_LOG=file platform_probe SCENARIO\n");
        return 2;
    }
    const std::string scenario = argv[1];
    const int earlier_starts = note_start(log);

    korvel::platform::PlatformOptions options;
    options.find_asset = [](const std::string&) -> std::optional<std::string> {
        return std::string("<!doctype html><title>probe</title><p>probe</p>");
    };
    options.access = [](const std::string&, const std::string&) { return false; };
    GtkPlatform platform(argc, argv, options);
    // A restart executes the probe again, as the application hands the
    // platform its own file.
    platform.set_application_file(std::filesystem::read_symlink("/proc/self/exe"));

    return platform.run(window("main", ""), [&]() -> std::optional<std::string> {
        // A restarted probe only shows that it started again.
        if (earlier_starts > 0) {
            platform.exit(0);
        } else if (scenario == "open-and-close") {
            open_and_close(platform, 5);
        } else if (scenario == "exit-then-restart") {
            // A restart asked for after the exit, on the main thread.
            platform.exit(0);
            platform.restart();
        } else if (scenario == "restart-from-worker-at-exit") {
            // A worker asks for the restart while the exit is under way, as an
            // install that finishes while the application ends does.
            platform.on_exit([&platform] { std::thread([&platform] { platform.restart(); }).join(); });
            platform.post([&platform] { platform.exit(0); });
        } else {
            return "unknown scenario " + scenario;
        }
        return std::nullopt;
    });
}
