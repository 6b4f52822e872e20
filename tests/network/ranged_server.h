// Drives tests/network/ranged_server.py: a package server with byte ranges,
// a plan of answers and a log of what it sent.
#pragma once

#include "support/process.h"
#include "support/scratch_dir.h"
#include "support/test_ca.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace korvel::update_flow {

class RangedServer {
public:
    RangedServer() {
        plan_ = dir_.write("plan.json", R"({"attempts": []})");
        log_ = dir_.write("sent.log", "");
        begun_ = dir_.write("sent.log.begun", "");
        const auto& certificate = testing::TestCertificates::shared().trusted();
        process_ = std::make_unique<testing::BackgroundProcess>(std::vector<std::string>{
            "python3", KORVEL_NETWORK_DIR "/ranged_server.py", "--cert", certificate.certificate.string(), "--key",
            certificate.key.string(), "--plan", plan_.string(), "--log", log_.string()});
        port_ = std::stoi(process_->read_line());
    }

    // The answers to the package requests, in turn; `control` (a file) answers
    // requests for the control file, which get 404 without one.
    void plan(const nlohmann::json& attempts, const std::string& control = "") {
        nlohmann::json plan = {{"attempts", attempts}};
        if (!control.empty()) plan["control"] = control;
        dir_.write("plan.json", plan.dump());
    }
    std::filesystem::path file(const std::string& name, const std::string& content) { return dir_.write(name, content); }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/Korvel.AppImage"; }

    // One entry per answer to a package request: the Range and If-Range
    // asked, the status, the first offset and the number of package bytes
    // sent, the ranges sent and the body's bytes on the wire. An answer the
    // client gave up on may still be being sent when the client returns: this
    // waits until every request the server has read has its entry.
    std::vector<nlohmann::json> sent() const { return entries(false); }
    // The same for the requests of the control file.
    std::vector<nlohmann::json> control_sent() const { return entries(true); }

private:
    static std::size_t line_count(const std::string& text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    std::vector<nlohmann::json> entries(bool control) const {
        std::string log = testing::read_file(log_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (line_count(log) < line_count(testing::read_file(begun_)) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            log = testing::read_file(log_);
        }
        std::vector<nlohmann::json> entries;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);) {
            auto entry = nlohmann::json::parse(line);
            const std::string path = entry.value("path", "");
            if (path.ends_with(".zsync") == control) entries.push_back(std::move(entry));
        }
        return entries;
    }

    testing::ScratchDir dir_;
    std::filesystem::path plan_, log_, begun_;
    std::unique_ptr<testing::BackgroundProcess> process_;
    int port_ = 0;
};

}  // namespace korvel::update_flow
