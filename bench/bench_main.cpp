// Measures the update machinery against the tools people would compare it
// with, on this machine, and prints a table (and writes JSON):
//   - acceptance of a 512 MiB package (prehashed signature) against
//     `minisign -Vm` on the same file and signature;
//   - download of a 256 MiB package from a local HTTPS server against `curl`
//     on the same URL, the transfer alone and with the signature check;
//   - with --release-tool: `korvel-release verify` of a 512 MiB file against
//     `minisign -Vm` (CPU time and peak memory of each process);
//   - installation at start-up of a staged 256 MiB AppImage (read, checked,
//     written over the application file) against `cp` of the same file and
//     `sync`;
//   - peak memory of a download and staging of a 256 MiB package, above the
//     idle service, against the package size;
//   - with --app and --floor: start-up to the first paint of the workspace
//     page, and the peak memory of the application's processes, against a
//     minimal GTK + WebKitGTK program showing one embedded page (floor.cpp).
// Every figure is the median of several runs. The one-minute load average
// before and after the start-up runs goes with them (printed and in the JSON).
//
//   korvel_bench [--runs N] [--json FILE] [--app PROGRAM --floor PROGRAM]
//                [--release-tool PROGRAM] [--only acceptance|verify|download|install|startup]
#include "fakes/fake_platform.h"
#include "startup.h"
#include "support/minisign_fixture.h"
#include "support/process.h"
#include "support/scratch_dir.h"
#include "update_flow/staging.h"
#include "update_flow/startup_install.h"
#include "update_flow/update_service.h"
#include "updater/acceptance.h"
#include "updater/http_client.h"
#include "updater/package_buffer.h"
#include "updater/updater.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <spawn.h>
#include <sstream>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace korvel;

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Timing {
    double wall = 0;  // seconds
    double cpu = 0;   // user + system seconds
    double peak_mib = 0;  // highest resident memory of a measured command
};

double cpu_seconds(const rusage& usage) {
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The wall and CPU time of `work` on this thread.
Timing timing_of(const std::function<void()>& work) {
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    const auto start = std::chrono::steady_clock::now();
    work();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_THREAD, &after);
    return {wall, cpu_seconds(after) - cpu_seconds(before)};
}

// Runs a program with its output discarded; its wall and CPU time.
Timing time_command(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("cannot run " + argv[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
    return {elapsed, cpu_seconds(usage)};
}

// The peak resident memory of the program the process `pid` runs now, in MiB.
double program_peak_mib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Runs a program with its output discarded; its CPU time and peak resident
// memory. The peak is read from the program itself as it ends (the child is
// traced for that one event): the rusage of a child also counts the memory of
// the process it was forked from, this one's, as it was at the exec.
Timing measure_command(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot fork");
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execvp(args[0], args.data());  // stops at once, for the options below
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    double peak = 0;
    bool options_set = false;
    for (;;) {
        wait4(pid, &status, 0, &usage);
        if (!WIFSTOPPED(status)) break;
        int signal = WSTOPSIG(status);
        if (!options_set && signal == SIGTRAP) {
            ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
            options_set = true;
            signal = 0;
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            peak = program_peak_mib(pid);
            signal = 0;
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
    return {elapsed, cpu_seconds(usage), peak};
}

std::uint64_t status_bytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field) + 1)) * 1024;
    return 0;
}

void write_package(const std::filesystem::path& path, std::uint64_t size) {
    std::ofstream out(path, std::ios::binary);
    std::string block(16 * kMiB, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
    block.replace(0, 4, "\x7f" "ELF");
    for (std::uint64_t written = 0; written < size; written += block.size()) {
        block[8] = static_cast<char>(written / block.size());
        out.write(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), size - written)));
    }
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

std::string reply_of(testing::FakePlatform& platform, const std::string& command, nlohmann::json args) {
    auto reply = std::make_shared<testing::RecordedReply>();
    platform.commands.at(command)({command, "main", std::move(args)}, reply);
    reply->wait();
    return reply->result ? reply->result->dump() : "error";
}

// In a process of its own: the service checks, downloads and stages; prints
// the resident memory when idle, the peak, and the download's reply.
int stage_child(const std::filesystem::path& settings_file) {
    std::ifstream in(settings_file);
    const auto given = nlohmann::json::parse(in);
    update_flow::ServiceSettings settings;
    settings.config_dir = given.at("config_dir").get<std::string>();
    settings.version = "0.2.0";
    settings.updater.endpoints = {*updater::Url::parse(given.at("endpoint").get<std::string>())};
    settings.updater.pubkey = given.at("pubkey").get<std::string>();
    settings.appimage = given.at("app").get<std::string>();
    settings.request_timeout = std::chrono::seconds(300);
    testing::FakePlatform platform;
    update_flow::UpdateService service(platform, settings);
    service.register_commands();
    const std::string checked = reply_of(platform, "check_for_update", {{"manual", false}});
    const std::uint64_t idle = status_bytes("VmRSS");
    const std::string downloaded = reply_of(platform, "download_update", nlohmann::json::object());
    std::cout << idle << " " << status_bytes("VmHWM") << " " << downloaded << std::endl;
    return downloaded.find("\"ready\"") != std::string::npos ? 0 : 1;
}

// The one-minute load average of the machine: the start-up figures of a
// shared machine are read with it.
double load_average() {
    std::ifstream in("/proc/loadavg");
    double one_minute = 0;
    in >> one_minute;
    return one_minute;
}

struct Row {
    std::string name;
    double ours;
    double reference;
    std::string reference_name;
    std::string unit;
    double target;  // highest acceptable ratio; 0 for information only
};

}  // namespace

int run(int argc, char** argv);

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "stage-child") return stage_child(argv[2]);
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "benchmark failed: " << error.what() << std::endl;
        return 1;
    }
}

int run(int argc, char** argv) {
    int runs = 5;
    std::filesystem::path json_file = "bench-results.json";
    std::string app_program, floor_program, release_tool, only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--runs") runs = std::stoi(argv[i + 1]);
        if (std::string(argv[i]) == "--json") json_file = argv[i + 1];
        if (std::string(argv[i]) == "--app") app_program = argv[i + 1];
        if (std::string(argv[i]) == "--floor") floor_program = argv[i + 1];
        if (std::string(argv[i]) == "--only") only = argv[i + 1];
        if (std::string(argv[i]) == "--release-tool") release_tool = argv[i + 1];
    }
    auto wanted = [&](const char* part) { return only.empty() || only == part; };

    testing::ScratchDir work;
    testing::MinisignKeyPair key;
    const auto pubkey_file = work.write("key.pub", key.pubkey_text());
    const std::string comment = "timestamp:1700000000\tfile:Korvel.AppImage\tversion:0.3.0";
    std::vector<Row> rows;
    nlohmann::ordered_json load = nlohmann::ordered_json::object();

    // Acceptance of 512 MiB, in memory, against minisign on the (cached) file.
    if (wanted("acceptance")) {
        std::cerr << "acceptance of 512 MiB..." << std::endl;
        const auto package = work / "package-512.bin";
        write_package(package, 512 * kMiB);
        const auto signature = key.sign_file(package, comment);
        const auto bytes = read_bytes(package);
        const std::string signature_base64 = testing::base64_encode(testing::read_file(signature));
        const std::string pubkey = key.pubkey_base64();
        const std::vector<std::string> minisign = {"minisign", "-Vm", package, "-x", signature, "-p", pubkey_file, "-q"};
        time_command(minisign);  // the file is in the page cache from here on
        std::vector<double> ours_cpu, theirs_cpu, ours_wall, theirs_wall;
        for (int i = 0; i < runs; ++i) {
            const Timing ours = timing_of([&] {
                updater::accept_package({pubkey, signature_base64, "0.3.0", false}, bytes);
            });
            const Timing theirs = time_command(minisign);
            ours_cpu.push_back(ours.cpu);
            ours_wall.push_back(ours.wall);
            theirs_cpu.push_back(theirs.cpu);
            theirs_wall.push_back(theirs.wall);
        }
        // CPU time decides: the work is all computation, and on a shared
        // machine wall time mostly measures the neighbours.
        rows.push_back({"acceptance, 512 MiB (prehashed), CPU time", median(ours_cpu), median(theirs_cpu),
                        "minisign -Vm", "s", 1.0});
        rows.push_back({"acceptance, 512 MiB (prehashed), wall time", median(ours_wall), median(theirs_wall),
                        "minisign -Vm", "s", 0});
        std::filesystem::remove(package);
    }

    if (wanted("download")) {
        // Download of 256 MiB from a local HTTPS server.
        const auto package = work / "package-256.bin";
        write_package(package, 256 * kMiB);
        const auto signature = key.sign_file(package, comment);
        const std::string signature_base64 = testing::base64_encode(testing::read_file(signature));
        const auto cert = work / "cert.pem";
        testing::run_checked({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                              "-nodes", "-keyout", work / "cert.key", "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                              "-addext", "subjectAltName=IP:127.0.0.1"});
        setenv("SSL_CERT_FILE", cert.c_str(), 1);
        unsetenv("SSL_CERT_DIR");
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
        testing::BackgroundProcess server({"python3", KORVEL_BENCH_DIR "/https_server.py", "--cert", cert.string(), "--key",
                                           (work / "cert.key").string(), "--root", work.path().string()});
        const std::string base = "https://127.0.0.1:" + server.read_line();
        const std::string url = base + "/package-256.bin";
        {
            std::cerr << "download of 256 MiB..." << std::endl;
            updater::UpdateOffer offer;
            offer.version = "0.3.0";
            offer.download_url = *updater::Url::parse(url);
            offer.signature = signature_base64;
            offer.pubkey = key.pubkey_base64();
            const std::vector<std::string> curl = {"curl", "-sS", "--fail", "-o", "/dev/null", "--cacert", cert.string(), url};
            std::vector<double> transfer, whole, theirs;
            auto created = updater::HttpClient::create(offer.transport);
            if (!created) throw std::runtime_error(created.failure().text);
            const updater::HttpClient client = std::move(created).value();
            for (int i = 0; i < runs; ++i) {
                // The buffer outlives the timing: a download's buffer is kept
                // (it becomes the staged package), so freeing it is no part of it.
                std::vector<std::uint8_t> body;
                transfer.push_back(timing_of([&] {
                    auto outcome = client.get(
                        offer.download_url, {{"Accept", "application/octet-stream"}},
                        [&](const updater::ResponseHead& head) {
                            if (head.content_length) updater::reserve_package_buffer(body, *head.content_length);
                            return true;
                        },
                        [&](std::span<const std::uint8_t> chunk) {
                            body.insert(body.end(), chunk.begin(), chunk.end());
                            return true;
                        });
                    if (outcome.error || body.size() != 256 * kMiB) throw std::runtime_error("transfer failed");
                }).wall);
                body = {};
                theirs.push_back(time_command(curl).wall);
                updater::HashedPackage downloaded;
                whole.push_back(timing_of([&] {
                    auto result = updater::download_package(offer, nullptr, nullptr);
                    if (!result) throw std::runtime_error(result.failure().text);
                    downloaded = std::move(result).value();
                }).wall);
            }
            rows.push_back({"download, 256 MiB (transfer into memory), wall", median(transfer), median(theirs), "curl", "s", 1.1});
            rows.push_back({"download + acceptance, 256 MiB, wall", median(whole), median(theirs), "curl", "s", 1.1});
        }

        // Peak memory of download and staging, in a fresh process each run.
        {
            std::cerr << "download and staging of 256 MiB..." << std::endl;
            nlohmann::json manifest = {
                {"version", "0.3.0"},
                {"platforms", {{"linux-x86_64-appimage", {{"url", url}, {"signature", signature_base64}}}}}};
            work.write("latest.json", manifest.dump());
            const auto app = work.write("Korvel.AppImage", "\x7f" "ELF old");
            std::vector<double> above_idle;
            for (int i = 0; i < std::max(3, runs / 2); ++i) {
                std::filesystem::remove_all(work / "config");
                const auto settings = work.write(
                    "child.json", nlohmann::json{{"config_dir", (work / "config").string()},
                                                 {"app", app.string()},
                                                 {"endpoint", base + "/latest.json"},
                                                 {"pubkey", key.pubkey_base64()}}
                                      .dump());
                const auto result = testing::run_command({argv[0], "stage-child", settings.string()});
                std::istringstream fields(result.out);
                std::uint64_t idle = 0, peak = 0;
                fields >> idle >> peak;
                if (result.exit_code != 0 || peak == 0) throw std::runtime_error("staging failed: " + result.out + result.err);
                above_idle.push_back(static_cast<double>(peak - idle) / kMiB);
            }
            rows.push_back({"peak memory above idle, download + staging", median(above_idle), 256.0, "package size", "MiB",
                            1.3});
        }

    }

    // korvel-release verify against minisign, each a process of its own, on
    // the same (cached) 512 MiB file and signature.
    if (wanted("verify") && !release_tool.empty()) {
        std::cerr << "korvel-release verify of 512 MiB..." << std::endl;
        const auto package = work / "package-512.bin";
        if (!std::filesystem::exists(package)) write_package(package, 512 * kMiB);
        const auto signature = key.sign_file(package, comment);
        const std::vector<std::string> ours_command = {release_tool, "verify", "--pubkey", key.pubkey_base64(),
                                                       "--signature", "@" + signature.string(), "--version", "0.3.0",
                                                       package.string()};
        const std::vector<std::string> minisign = {"minisign", "-Vm", package.string(), "-x", signature.string(), "-p",
                                                   pubkey_file.string()};
        measure_command(ours_command);  // the file into the page cache
        std::vector<double> ours_cpu, theirs_cpu, ours_peak, theirs_peak;
        for (int i = 0; i < runs; ++i) {
            const Timing ours = measure_command(ours_command);
            const Timing theirs = measure_command(minisign);
            ours_cpu.push_back(ours.cpu);
            theirs_cpu.push_back(theirs.cpu);
            ours_peak.push_back(ours.peak_mib);
            theirs_peak.push_back(theirs.peak_mib);
        }
        rows.push_back({"korvel-release verify, 512 MiB, CPU time", median(ours_cpu), median(theirs_cpu), "minisign",
                        "s", 1.0});
        rows.push_back({"korvel-release verify, 512 MiB, peak memory", median(ours_peak), 16.0, "16 MiB bound", "MiB",
                        1.0});
        rows.push_back({"minisign -Vm, 512 MiB, peak memory", median(theirs_peak), 16.0, "16 MiB bound", "MiB", 0});
    }

    // Installation of a staged package at start-up against copying the file.
    if (wanted("install")) {
        std::cerr << "installation of a staged 256 MiB AppImage..." << std::endl;
        const auto package = work / "package-256.bin";
        if (!std::filesystem::exists(package)) write_package(package, 256 * kMiB);
        const auto signature = key.sign_file(package, comment);
        const std::string signature_base64 = testing::base64_encode(testing::read_file(signature));
        const auto bytes = read_bytes(package);
        const auto staging = work / "install-config" / "pending-update";
        const auto app = work / "apps" / "Korvel.AppImage";
        const auto copy = work / "apps" / "copy.AppImage";
        std::filesystem::create_directories(app.parent_path());
        std::vector<double> ours, theirs;
        for (int i = 0; i < runs; ++i) {
            work.write("apps/Korvel.AppImage", "\x7f" "ELF old");
            std::filesystem::permissions(app, std::filesystem::perms(0755));
            update_flow::stage_package(staging, {"0.3.0", "", signature_base64}, bytes);
            ::sync();
            ours.push_back(timing_of([&] {
                const auto outcome =
                    update_flow::apply_staged_package({staging, app, key.pubkey_base64(), "0.2.0", {}}).outcome;
                if (outcome != update_flow::StagedOutcome::Installed) throw std::runtime_error("installation failed");
            }).wall);
            std::filesystem::remove(copy);
            ::sync();
            theirs.push_back(time_command({"sh", "-c", "cp \"$0\" \"$1\" && sync", package.string(), copy.string()}).wall);
        }
        rows.push_back({"start-up installation of a staged 256 MiB AppImage, wall", median(ours), median(theirs),
                        "cp + sync", "s", 1.2});
    }

    // Start-up against the floor of the stack, under a private X server.
    if (wanted("startup") && !app_program.empty() && !floor_program.empty()) {
        std::cerr << "start-up..." << std::endl;
        load["before_startup"] = load_average();
        testing::BackgroundProcess xvfb({"Xvfb", ":" + bench::unused_display_number(), "-displayfd", "1", "-screen", "0",
                                         "1920x1080x24", "-nolisten", "tcp", "-noreset"});
        const std::string display = ":" + xvfb.read_line();
        std::vector<double> app_paint, floor_paint, app_memory, floor_memory;
        for (int i = 0; i < runs; ++i) {
            // Which goes first alternates from pair to pair: the program that
            // starts second in a pair was measured faster by some 5-10 % on a
            // loaded machine, whichever it was.
            const bool app_first = i % 2 == 0;
            for (const bool is_app : {app_first, !app_first}) {
                // Fresh configuration and cache folders: a cold start each time.
                testing::ScratchDir home;
                const auto env = bench::cold_start_environment(home.path().string());
                const auto sample = bench::measure_startup({is_app ? app_program : floor_program}, display, env, 3.0);
                (is_app ? app_paint : floor_paint).push_back(sample.first_paint_seconds);
                (is_app ? app_memory : floor_memory).push_back(sample.peak_memory_mib);
            }
        }
        load["after_startup"] = load_average();
        rows.push_back({"start-up to first paint", median(app_paint), median(floor_paint), "GTK+WebKit floor", "s",
                        1.05});
        rows.push_back({"peak memory of all processes after start-up", median(app_memory), median(floor_memory),
                        "GTK+WebKit floor", "MiB", 1.05});
        // Each run of the application is paired with the floor's run right
        // before or after it: the load of the machine drifts less within a pair.
        std::vector<double> paired;
        for (std::size_t i = 0; i < app_paint.size(); ++i) paired.push_back(app_paint[i] / floor_paint[i]);
        rows.push_back({"start-up, median of the run-by-run ratios", median(paired), 1.0, "floor = 1", "x", 0});
    }

    // The table and the JSON.
    nlohmann::ordered_json results = nlohmann::ordered_json::array();
    std::printf("%-52s %12s %12s  %-14s %7s %8s  %s\n", "measurement (median of runs)", "ours", "reference",
                "reference is", "ratio", "target", "met");
    for (const auto& row : rows) {
        const double ratio = row.ours / row.reference;
        const bool informative = row.target == 0;
        const bool met = informative || ratio <= row.target;
        char target[16] = "-";
        if (!informative) std::snprintf(target, sizeof target, "<= %.2f", row.target);
        std::printf("%-52s %10.3f %s %10.3f %s  %-14s %7.3f %8s  %s\n", row.name.c_str(), row.ours, row.unit.c_str(),
                    row.reference, row.unit.c_str(), row.reference_name.c_str(), ratio, target,
                    informative ? "-" : met ? "yes" : "NO");
        nlohmann::ordered_json entry = {{"measurement", row.name}, {"ours", row.ours},
                                        {"reference", row.reference}, {"reference_is", row.reference_name},
                                        {"unit", row.unit}, {"ratio", ratio}};
        if (!informative) {
            entry["target_ratio"] = row.target;
            entry["met"] = met;
        }
        results.push_back(entry);
    }
    if (!load.empty())
        std::printf("\nload average (1 min) before and after the start-up runs: %.2f, %.2f\n",
                    load["before_startup"].get<double>(), load["after_startup"].get<double>());
    std::ofstream(json_file) << nlohmann::ordered_json{{"runs", runs}, {"load_average", load}, {"results", results}}.dump(2)
                             << "\n";
    std::printf("\nwritten: %s\n", std::filesystem::absolute(json_file).c_str());
    return 0;
}
