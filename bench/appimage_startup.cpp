// The self-contained AppImage against the same build run directly on the
// system's libraries: start-up to the first paint of the workspace page under a
// private X server, with warm caches (a discarded first run of each, then
// alternating runs) and with cold ones (the files each run reads dropped from
// the page cache before it), the peak memory of all processes of each, and the
// AppImage's size. Prints a table with the load average and writes JSON.
//
//   korvel_bench_appimage --appimage FILE --app FILE [--build-app FILE] [--runs N] [--json FILE]
//
//   --appimage FILE   the self-contained AppImage
//   --app FILE        the executable the build made, run on the system's libraries
//   --build-app FILE  the executable inside the AppImage's AppDir (for the sizes)
#include "startup.h"
#include "support/process.h"
#include "support/scratch_dir.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

using namespace korvel;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double mib(const std::string& path) { return static_cast<double>(std::filesystem::file_size(path)) / (1 << 20); }

std::string load_average() {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

// Drops the file's pages from the page cache (pages other processes map stay).
void drop_from_cache(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// What a cold start of either program reads: the AppImage, the executable, and
// for each file the AppDir carries, the system's file of the same name.
std::vector<std::filesystem::path> files_read_at_start(const std::string& appimage, const std::string& app,
                                                       const std::filesystem::path& appdir) {
    std::vector<std::filesystem::path> files = {appimage, app};
    const std::filesystem::path system_lib = "/usr/lib/x86_64-linux-gnu";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(appdir / "usr/lib")) {
        if (!entry.is_regular_file()) continue;
        const auto relative = std::filesystem::relative(entry.path(), appdir / "usr/lib");
        for (const auto& candidate : {system_lib / relative, system_lib / "webkit2gtk-4.1" / relative,
                                      system_lib / relative.filename()})
            if (std::filesystem::is_regular_file(candidate)) files.push_back(candidate);
    }
    return files;
}

int run(int argc, char** argv) {
    int runs = 5;
    std::string appimage, app, build_app, json_file = "bench-appimage.json";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--runs") runs = std::stoi(argv[i + 1]);
        if (option == "--appimage") appimage = argv[i + 1];
        if (option == "--app") app = argv[i + 1];
        if (option == "--build-app") build_app = argv[i + 1];
        if (option == "--json") json_file = argv[i + 1];
    }
    if (appimage.empty() || app.empty()) {
        std::cerr << "usage: korvel_bench_appimage --appimage FILE --app FILE [--build-app FILE] [--runs N] [--json FILE]\n";
        return 2;
    }

    const std::filesystem::path appdir =
        build_app.empty() ? std::filesystem::path() : std::filesystem::path(build_app).parent_path().parent_path().parent_path();
    const auto cold_files = appdir.empty() ? std::vector<std::filesystem::path>{appimage, app}
                                           : files_read_at_start(appimage, app, appdir);
    const std::string load_before = load_average();
    testing::BackgroundProcess xvfb({"Xvfb", ":" + bench::unused_display_number(), "-displayfd", "1", "-screen", "0",
                                     "1920x1080x24", "-nolisten", "tcp", "-noreset"});
    const std::string display = ":" + xvfb.read_line();

    struct Samples {
        std::vector<double> seconds, memory;
    };
    // Runs each program in turn, `runs` times; `cold` drops the files a start reads first.
    auto measure = [&](bool cold, int count) {
        std::map<bool, Samples> by_program;
        for (int i = 0; i < count; ++i) {
            for (const bool packaged : {true, false}) {
                if (cold)
                    for (const auto& file : cold_files) drop_from_cache(file);
                testing::ScratchDir home;
                const auto env = bench::cold_start_environment(home.path().string());
                const auto sample = bench::measure_startup({packaged ? appimage : app}, display, env, 3.0);
                by_program[packaged].seconds.push_back(sample.first_paint_seconds);
                by_program[packaged].memory.push_back(sample.peak_memory_mib);
            }
        }
        return by_program;
    };
    std::cerr << "start-up, warm caches..." << std::endl;
    measure(false, 1);  // warms the caches
    auto warm = measure(false, runs);
    std::cerr << "start-up, cold caches..." << std::endl;
    auto cold = measure(true, runs);
    const std::string load_after = load_average();

    struct Row {
        std::string name;
        double ours, reference;
        std::string reference_name, unit;
        double target;  // 0: no target
    };
    std::vector<Row> rows = {
        {"start-up to first paint, warm caches", median(warm[true].seconds), median(warm[false].seconds),
         "system libs", "s", 1.15},
        {"start-up to first paint, cold caches", median(cold[true].seconds), median(cold[false].seconds),
         "system libs", "s", 0},
        {"peak memory of all processes, warm", median(warm[true].memory), median(warm[false].memory), "system libs",
         "MiB", 1.10},
        {"AppImage size", mib(appimage), mib(app), "executable", "MiB", 0},
    };
    if (!build_app.empty())
        rows.push_back({"AppImage size", mib(appimage), mib(build_app), "packaged exe", "MiB", 0});
    std::printf("load average before: %s; after: %s (2 cores)\n", load_before.c_str(), load_after.c_str());

    nlohmann::ordered_json results = nlohmann::ordered_json::array();
    std::printf("%-46s %11s %11s  %-13s %7s %8s  %s\n", "measurement (median of runs)", "ours", "reference",
                "reference is", "ratio", "target", "met");
    for (const auto& row : rows) {
        const double ratio = row.ours / row.reference;
        const bool met = row.target == 0 || ratio <= row.target;
        char target[16] = "-";
        if (row.target != 0) std::snprintf(target, sizeof target, "<= %.2f", row.target);
        std::printf("%-46s %9.3f %s %9.3f %s  %-13s %7.3f %8s  %s\n", row.name.c_str(), row.ours, row.unit.c_str(),
                    row.reference, row.unit.c_str(), row.reference_name.c_str(), ratio, target,
                    row.target == 0 ? "-" : met ? "yes" : "NO");
        nlohmann::ordered_json entry = {{"measurement", row.name}, {"ours", row.ours}, {"reference", row.reference},
                                        {"reference_is", row.reference_name}, {"unit", row.unit}, {"ratio", ratio}};
        if (row.target != 0) {
            entry["target_ratio"] = row.target;
            entry["met"] = met;
        }
        results.push_back(entry);
    }
    std::ofstream(json_file) << nlohmann::ordered_json{{"runs", runs}, {"load_average_before", load_before},
                                                       {"load_average_after", load_after}, {"results", results}}
                                    .dump(2)
                             << "\n";
    std::printf("\nwritten: %s\n", std::filesystem::absolute(json_file).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "benchmark failed: " << error.what() << std::endl;
        return 1;
    }
}
