/*
 * Runs the Python update server as a background process and talks to it only through files.
 * routes.json holds what it answers; requests.log holds what it received. Both files must exist
 * before it starts, and the constructor waits for the port it prints first.
 */
#include "support/update_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korvel::testing {

UpdateServer::UpdateServer(const CertificatePair& certificate) {
    set_routes(nlohmann::json::object());
    dir_.write("requests.log", "");
    process_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{
        "/usr/bin/python3", std::string(KORVEL_TEST_SUPPORT_DIR) + "/update_server.py", "--cert",
        certificate.certificate.string(), "--key", certificate.key.string(), "--routes", (dir_ / "routes.json").string(),
        "--log", (dir_ / "requests.log").string()});
    // read_line throws if the server ends first; std::stoi throws if the line is not a number.
    port_ = std::stoi(process_->read_line());
}

void UpdateServer::set_routes(const nlohmann::json& routes) {
    routes_ = routes;
    // Written beside and renamed, so the server never reads half a file.
    dir_.write("routes.json.new", routes_.dump());
    std::filesystem::rename(dir_ / "routes.json.new", dir_ / "routes.json");
}

void UpdateServer::route(const std::string& path, const nlohmann::json& response) {
    // Edits a copy so set_routes writes the whole new set as one file.
    nlohmann::json routes = routes_;
    routes[path] = response;
    set_routes(routes);
}

std::string UpdateServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<ReceivedRequest> UpdateServer::requests() const {
    std::vector<ReceivedRequest> out;
    // Each log line is one JSON object; a line that fails to parse or lacks path or headers
    // throws.
    std::istringstream lines(read_file(dir_ / "requests.log"));
    std::string line;
    while (std::getline(lines, line)) {
        const auto entry = nlohmann::json::parse(line);
        out.push_back({entry.at("path").get<std::string>(), entry.at("headers")});
    }
    return out;
}

std::filesystem::path UpdateServer::write_file(const std::string& name, std::string_view content) const {
    return dir_.write(name, content);
}

int closed_port() {
    // Binding to port 0 (addr is zeroed) lets the kernel pick a free port, read back by
    // getsockname; after close nothing listens there, though another program could take it.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        throw std::runtime_error("could not find a free port");
    }
    close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace korvel::testing
