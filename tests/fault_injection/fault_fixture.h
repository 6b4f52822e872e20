// The update service against a server that misbehaves on purpose, with a
// certificate authority of its own (for an expired and a wrong-host
// certificate), and the process-wide memory peak around a command.
#pragma once

#include "update_flow/service_fixture.h"

#include "support/process.h"
#include "support/scratch_dir.h"

#include <fstream>
#include <memory>
#include <string>

namespace korvel::fault {

// A test authority and three server certificates signed by it: valid for
// 127.0.0.1, expired (valid only for a day in 2020), and valid but for
// another host name.
class FaultCertificates {
public:
    FaultCertificates() {
        using testing::run_checked;
        run_checked({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-keyout", dir_ / "ca.key", "-out", dir_ / "ca.pem", "-days", "2", "-subj", "/CN=Korvel Fault CA",
                     "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
        dir_.write("index.txt", "");
        dir_.write("serial", "01\n");
        const std::string d = dir_.path().string();
        dir_.write("ca.cnf",
                   "[ca]\ndefault_ca = fault\n[fault]\ndatabase = " + d + "/index.txt\nnew_certs_dir = " + d +
                       "\nserial = " + d + "/serial\n"
                   "default_md = sha256\npolicy = any\nunique_subject = no\nx509_extensions = ext\n"
                   "[any]\ncommonName = supplied\n"
                   "[ext]\nbasicConstraints = CA:FALSE\nextendedKeyUsage = serverAuth\nsubjectAltName = $ENV::ALT\n");
        trusted_ = issue("trusted", "IP:127.0.0.1,DNS:localhost", "", "");
        expired_ = issue("expired", "IP:127.0.0.1,DNS:localhost", "20200101000000Z", "20200102000000Z");
        wrong_host_ = issue("wrong-host", "DNS:elsewhere.invalid", "", "");
    }

    std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }
    const testing::CertificatePair& trusted() const { return trusted_; }
    const testing::CertificatePair& expired() const { return expired_; }
    const testing::CertificatePair& wrong_host() const { return wrong_host_; }

    static const FaultCertificates& shared() {
        static const FaultCertificates certificates;
        return certificates;
    }

private:
    testing::CertificatePair issue(const std::string& name, const std::string& alt_names, const std::string& start,
                                   const std::string& end) {
        testing::CertificatePair pair{dir_ / (name + ".pem"), dir_ / (name + ".key")};
        testing::run_checked({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                              "-nodes", "-keyout", pair.key, "-out", dir_ / (name + ".csr"), "-subj", "/CN=" + name});
        std::vector<std::string> sign = {"openssl", "ca", "-batch", "-notext", "-config", dir_ / "ca.cnf", "-cert",
                                         dir_ / "ca.pem", "-keyfile", dir_ / "ca.key", "-in", dir_ / (name + ".csr"),
                                         "-out", pair.certificate};
        if (start.empty()) {
            sign.insert(sign.end(), {"-days", "2"});
        } else {
            sign.insert(sign.end(), {"-startdate", start, "-enddate", end});
        }
        auto result = testing::run_command(sign, {{"ALT", alt_names}});
        if (result.exit_code != 0) throw std::runtime_error("openssl ca: " + result.err);
        return pair;
    }

    testing::ScratchDir dir_;
    testing::CertificatePair trusted_, expired_, wrong_host_;
};

// tests/fault_injection/misbehaving_server.py, running while this lives.
class MisbehavingServer {
public:
    explicit MisbehavingServer(const testing::CertificatePair& certificate)
        : process_(std::make_unique<testing::BackgroundProcess>(std::vector<std::string>{
              "python3", KORVEL_FAULT_DIR "/misbehaving_server.py", "--cert", certificate.certificate.string(), "--key",
              certificate.key.string()})) {
        port_ = std::stoi(process_->read_line());
    }

    // "https://127.0.0.1:PORT" + path_and_query.
    std::string url(const std::string& path_and_query) const {
        return "https://127.0.0.1:" + std::to_string(port_) + path_and_query;
    }

private:
    std::unique_ptr<testing::BackgroundProcess> process_;
    int port_ = 0;
};

// The highest resident memory of this process since the last reset, in bytes
// (VmHWM; the reset writes 5 to /proc/self/clear_refs).
inline bool reset_memory_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

inline std::uint64_t memory_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field) + 1));
    }
    return 0;
}

inline std::uint64_t memory_peak_bytes() { return memory_kib("VmHWM") * 1024; }
inline std::uint64_t memory_now_bytes() { return memory_kib("VmRSS") * 1024; }

// How far the peak rose above `before` (a resident size taken after the reset).
// The kernel folds each thread's count into the peak only now and then, so the
// peak can read a few pages below a resident size taken later: that is no rise.
inline std::uint64_t memory_peak_growth(std::uint64_t before) {
    const std::uint64_t peak = memory_peak_bytes();
    return peak > before ? peak - before : 0;
}

constexpr std::uint64_t kMiB = 1 << 20;

}  // namespace korvel::fault
