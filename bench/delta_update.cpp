// An update that downloads only what changed, against the whole download,
// from the same local HTTPS server: the bytes the server sent and the wall
// time, for a release that changes only the version and for one that changes
// the executable throughout; and the CPU time to find the reusable blocks in
// the installed AppImage. Prints a table and writes JSON.
//
//   korvel_bench_delta --build-dir DIR --app FILE --runtime FILE [--runs N] [--json FILE]
//
// The releases are packaged from the built executable with
// packaging/appimage.sh: as built (the installed one), with another version
// text and build id (a rebuild that changed only the version), and with one
// byte changed in every 4 KiB of the executable (a change of the program).
#include "support/minisign_fixture.h"
#include "support/process.h"
#include "support/release_series.h"
#include "support/scratch_dir.h"
#include "support/test_ca.h"
#include "updater/block_map.h"
#include "updater/updater.h"

#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

using namespace korvel;

namespace {

constexpr const char* kInstalledVersion = "0.2.0";

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double cpu_now() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void replace_all(std::string& bytes, const std::string& from, const std::string& to) {
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()))
        bytes.replace(at, from.size(), to);
}

// The executable as a rebuild that changed only its version would make it:
// the version text and the build id differ.
std::string version_changed(std::string app, const std::string& version) {
    replace_all(app, kInstalledVersion, version);
    const std::string note("\x04\0\0\0\x14\0\0\0\x03\0\0\0GNU\0", 16);
    if (const auto at = app.find(note); at != std::string::npos)
        for (std::size_t i = 0; i < 20; ++i) app[at + 16 + i] = static_cast<char>(app[at + 16 + i] ^ 0x5A);
    return app;
}

// One byte changed in every 4 KiB after the ELF headers, as a change of the
// program's code moves addresses throughout it.
std::string program_changed(std::string app) {
    for (std::size_t at = 4096; at < app.size(); at += 4096) app[at] = static_cast<char>(app[at] ^ 0x01);
    return app;
}

std::filesystem::path package(const testing::ScratchDir& work, const std::string& build_dir, const std::string& runtime,
                              const std::string& app_bytes, const std::string& version, const std::string& name) {
    const auto app = work.write(name + ".bin", app_bytes);
    std::filesystem::permissions(app, std::filesystem::perms::owner_all);
    const auto out = work / name;
    testing::run_checked({KORVEL_SOURCE_DIR "/packaging/appimage.sh", "--build-dir", build_dir, "--app", app.string(),
                          "--version", version, "--out", out.string(), "--runtime", runtime});
    return out / ("Korvel_Workspace-" + version + "-x86_64.AppImage");
}

// tests/network/ranged_server.py serving one package and its control file.
class Server {
public:
    // `rate`: about this many body bytes a second (0: as fast as it goes).
    Server(const std::filesystem::path& package, const std::filesystem::path& control, std::uint64_t rate) {
        nlohmann::json answer = {{"file", package.string()}};
        if (rate) answer["rate"] = rate;
        const auto plan = dir_.write(
            "plan.json", nlohmann::json{{"attempts", nlohmann::json::array({answer})}, {"control", control.string()}}.dump());
        log_ = dir_.write("sent.log", "");
        const auto& certificate = testing::TestCertificates::shared().trusted();
        process_ = std::make_unique<testing::BackgroundProcess>(std::vector<std::string>{
            "python3", KORVEL_SOURCE_DIR "/tests/network/ranged_server.py", "--cert", certificate.certificate.string(),
            "--key", certificate.key.string(), "--plan", plan.string(), "--log", log_.string()});
        url_ = "https://127.0.0.1:" + process_->read_line() + "/" + package.filename().string();
    }
    const std::string& url() const { return url_; }
    // Every body byte sent since the last call. The server logs an answer
    // just after its last byte, so the log is read once it has settled.
    std::uint64_t take_bytes_sent() {
        std::string log = testing::read_file(log_);
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::string again = testing::read_file(log_);
            if (again == log) break;
            log = std::move(again);
        }
        std::uint64_t total = 0;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);) total += nlohmann::json::parse(line)["wire"].get<std::uint64_t>();
        dir_.write("sent.log", "");
        return total;
    }

private:
    testing::ScratchDir dir_;
    std::filesystem::path log_;
    std::unique_ptr<testing::BackgroundProcess> process_;
    std::string url_;
};

struct Comparison {
    std::string name;
    double package_mib = 0, delta_mib = 0, full_mib = 0, delta_seconds = 0, full_seconds = 0;
};

Comparison compare(const std::string& name, const std::filesystem::path& installed, const std::filesystem::path& release,
                   const std::string& version, const testing::MinisignKeyPair& key, int runs, std::uint64_t rate = 0) {
    const auto control = testing::write_control_file(release, release.filename().string());
    Server server(release, control, rate);
    const std::string content = testing::read_file(release);
    updater::UpdateOffer offer;
    offer.version = version;
    offer.download_url = *updater::Url::parse(server.url());
    offer.signature = key.sign(content, "timestamp:1700000000\tversion:" + version);
    offer.pubkey = key.pubkey_base64();
    offer.executable_path = installed;
    offer.transport.timeout = std::chrono::seconds(8);

    Comparison result{name, static_cast<double>(content.size()) / (1 << 20)};
    std::vector<double> delta, full;
    for (int i = 0; i < runs; ++i) {
        for (const bool changed_blocks_only : {true, false}) {
            offer.package_kind = changed_blocks_only ? updater::PackageKind::AppImage : updater::PackageKind::Unknown;
            const auto started = std::chrono::steady_clock::now();
            const auto package = updater::download_package(offer, nullptr, nullptr);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (!package) throw std::runtime_error(package.failure().text);
            if (package->size() != content.size()) throw std::runtime_error("the package differs from the release");
            const double mib = static_cast<double>(server.take_bytes_sent()) / (1 << 20);
            (changed_blocks_only ? delta : full).push_back(seconds);
            (changed_blocks_only ? result.delta_mib : result.full_mib) = mib;
        }
    }
    result.delta_seconds = median(delta);
    result.full_seconds = median(full);
    return result;
}

// CPU time of finding the blocks of `release` in `installed` (median).
double scan_seconds(const std::filesystem::path& installed, const std::filesystem::path& release, int runs,
                    std::size_t& found, std::size_t& blocks) {
    const auto control_text = testing::read_file(testing::write_control_file(release, "p"));
    const auto control = updater::parse_control_file(
        {reinterpret_cast<const std::uint8_t*>(control_text.data()), control_text.size()});
    if (!control) throw std::runtime_error(control.failure().text);
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        const double start = cpu_now();
        const auto map = updater::map_blocks(*control, installed);
        samples.push_back(cpu_now() - start);
        if (!map) throw std::runtime_error(map.failure().text);
        found = map->found();
    }
    blocks = control->block_count();
    return median(samples);
}

int run(int argc, char** argv) {
    int runs = 5;
    std::string build_dir, app, runtime, json_file = "bench-delta.json";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--runs") runs = std::stoi(argv[i + 1]);
        if (option == "--build-dir") build_dir = argv[i + 1];
        if (option == "--app") app = argv[i + 1];
        if (option == "--runtime") runtime = argv[i + 1];
        if (option == "--json") json_file = argv[i + 1];
    }
    if (build_dir.empty() || app.empty() || runtime.empty()) {
        std::cerr << "usage: korvel_bench_delta --build-dir DIR --app FILE --runtime FILE [--runs N] [--json FILE]\n";
        return 2;
    }
    setenv("SSL_CERT_FILE", testing::TestCertificates::shared().ca_file().c_str(), 1);

    std::cerr << "packaging three releases..." << std::endl;
    testing::ScratchDir work;
    const std::string built = testing::read_file(app);
    const auto installed = package(work, build_dir, runtime, built, kInstalledVersion, "installed");
    const auto version_only = package(work, build_dir, runtime, version_changed(built, "0.2.9"), "0.2.9", "version");
    const auto program = package(work, build_dir, runtime, program_changed(version_changed(built, "0.3.0")), "0.3.0", "program");
    const testing::MinisignKeyPair key;

    std::cerr << "downloads..." << std::endl;
    const std::vector<Comparison> comparisons = {
        compare("version-only change", installed, version_only, "0.2.9", key, runs),
        compare("change of the executable", installed, program, "0.3.0", key, runs),
        // A slow line (hotel Wi-Fi, a metered mobile link): 1 MiB/s.
        compare("version-only change at 1 MiB/s", installed, version_only, "0.2.9", key, runs, 1 << 20),
        compare("change of the executable at 1 MiB/s", installed, program, "0.3.0", key, runs, 1 << 20),
    };

    std::cerr << "finding the reusable blocks..." << std::endl;
    std::size_t found = 0, blocks = 0, large_found = 0, large_blocks = 0;
    const double scan = scan_seconds(installed, version_only, runs, found, blocks);
    // A self-contained AppImage is tens of MiB: the same on 64 MiB.
    const std::string large = testing::first_release(64 << 20, 1);
    const auto large_installed = work.write("large-installed", large);
    const auto large_release = work.write("large-release", testing::next_release(large, 2));
    const double large_scan = scan_seconds(large_installed, large_release, runs, large_found, large_blocks);

    nlohmann::ordered_json json = nlohmann::ordered_json::array();
    std::printf("\n| measurement | delta | whole download | ratio |\n|---|---|---|---|\n");
    for (const auto& c : comparisons) {
        std::printf("| %s, %.2f MiB AppImage: bytes sent | %.3f MiB | %.3f MiB | %.3f |\n", c.name.c_str(), c.package_mib,
                    c.delta_mib, c.full_mib, c.delta_mib / c.full_mib);
        std::printf("| %s: wall time | %.3f s | %.3f s | %.2f |\n", c.name.c_str(), c.delta_seconds, c.full_seconds,
                    c.delta_seconds / c.full_seconds);
        json.push_back({{"name", c.name}, {"package_mib", c.package_mib}, {"delta_mib", c.delta_mib}, {"full_mib", c.full_mib},
                        {"delta_seconds", c.delta_seconds}, {"full_seconds", c.full_seconds}});
    }
    std::printf("\n| finding reusable blocks | CPU time | blocks found | target |\n|---|---|---|---|\n");
    std::printf("| in the installed AppImage (%.2f MiB) | %.3f s | %zu of %zu | <= 1 s |\n",
                static_cast<double>(std::filesystem::file_size(installed)) / (1 << 20), scan, found, blocks);
    std::printf("| in a 64 MiB file | %.3f s | %zu of %zu | - |\n", large_scan, large_found, large_blocks);
    json.push_back({{"name", "scan"}, {"seconds", scan}, {"found", found}, {"blocks", blocks}});
    json.push_back({{"name", "scan 64 MiB"}, {"seconds", large_scan}, {"found", large_found}, {"blocks", large_blocks}});
    std::ofstream(json_file) << json.dump(2) << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "bench: " << e.what() << "\n";
        return 1;
    }
}
