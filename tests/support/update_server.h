// Drives tests/support/update_server.py: a local HTTPS update server with
// scriptable routes and a log of the requests it received.
#pragma once

#include "support/process.h"
#include "support/scratch_dir.h"
#include "support/test_ca.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace korvel::testing {

struct ReceivedRequest {
    std::string path;  // with the query
    nlohmann::json headers;  // name -> value as sent
};

class UpdateServer {
public:
    // Serves with `certificate` (by default the one the test authority signed
    // for 127.0.0.1) and no routes yet.
    explicit UpdateServer(const CertificatePair& certificate = TestCertificates::shared().trusted());

    // Replaces every route; see update_server.py for the route fields.
    void set_routes(const nlohmann::json& routes);
    // Adds or replaces one route.
    void route(const std::string& path, const nlohmann::json& response);

    // "https://127.0.0.1:PORT" + path.
    std::string url(const std::string& path) const;
    int port() const { return port_; }

    std::vector<ReceivedRequest> requests() const;

    // A file in the server's scratch directory, e.g. for "body_file".
    std::filesystem::path write_file(const std::string& name, std::string_view content) const;

private:
    ScratchDir dir_;
    nlohmann::json routes_ = nlohmann::json::object();
    std::unique_ptr<BackgroundProcess> process_;
    int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
int closed_port();

}  // namespace korvel::testing
