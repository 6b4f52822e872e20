// Start-up of the AppImage through its runtime against starting the same
// executable directly (the one inside the AppImage), both to the first paint
// of the workspace page under a private X server, in alternating runs; and
// the AppImage's size against the executable's. Prints a table and writes JSON.
//
//   korvel_bench_appimage --appimage FILE --app FILE [--build-app FILE] [--runs N] [--json FILE]
//
//   --app FILE        the executable inside the AppImage (its AppDir's usr/bin)
//   --build-app FILE  the executable as the build made it, unstripped (for the sizes)
#include "startup.h"
#include "support/process.h"
#include "support/scratch_dir.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

using namespace korvel;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double mib(const std::string& path) { return static_cast<double>(std::filesystem::file_size(path)) / (1 << 20); }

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

    std::cerr << "start-up through the AppImage runtime..." << std::endl;
    testing::BackgroundProcess xvfb({"Xvfb", ":" + bench::unused_display_number(), "-displayfd", "1", "-screen", "0",
                                     "1920x1080x24", "-nolisten", "tcp", "-noreset"});
    const std::string display = ":" + xvfb.read_line();
    std::vector<double> through_runtime, direct;
    for (int i = 0; i < runs; ++i) {
        for (const bool packaged : {true, false}) {
            // Fresh configuration and cache folders: a cold start each time.
            testing::ScratchDir home;
            const auto env = bench::cold_start_environment(home.path().string());
            const auto sample = bench::measure_startup({packaged ? appimage : app}, display, env, 0.5);
            (packaged ? through_runtime : direct).push_back(sample.first_paint_seconds);
        }
    }

    struct Row {
        std::string name;
        double ours, reference;
        std::string reference_name, unit;
        double target;  // 0: no target
    };
    std::vector<Row> rows = {
        {"start-up to first paint through the runtime", median(through_runtime), median(direct),
         "executable", "s", 1.10},
        {"AppImage size", mib(appimage), mib(app), "executable", "MiB", 0},
    };
    if (!build_app.empty())
        rows.push_back({"AppImage size", mib(appimage), mib(build_app), "build output", "MiB", 0});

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
    std::ofstream(json_file) << nlohmann::ordered_json{{"runs", runs}, {"results", results}}.dump(2) << "\n";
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
