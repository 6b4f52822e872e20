/*
 * Builds a throwaway authority and three server certificates with openssl in one scratch
 * directory. The constructor must make ca.pem and ca.key first, since signed_by_ca signs with
 * them. The self-signed pair shares nothing with the authority. shared() builds one set on first
 * use and keeps it for the process.
 */
#include "support/test_ca.h"

#include "support/process.h"

namespace korvel::testing {
namespace {

// Each certificate gets a new P-256 elliptic-curve key, written without a passphrase because of
// -nodes.
const std::vector<std::string> kNewKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Makes a key and a request, then has the authority sign it with the names in `alt_names`, not an
// authority, for server authentication; -CAcreateserial writes a serial file into the directory.
CertificatePair signed_by_ca(const ScratchDir& dir, const std::string& name, const std::string& alt_names) {
    const CertificatePair pair{dir / (name + ".pem"), dir / (name + ".key")};
    const auto csr = dir / (name + ".csr");
    const auto ext = dir.write(name + ".ext", "subjectAltName=" + alt_names +
                                                  "\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                                                  "extendedKeyUsage=serverAuth\n");
    run_checked(concat({"openssl", "req", "-new"},
                       concat(kNewKey, {"-keyout", pair.key, "-out", csr, "-subj", "/CN=" + name})));
    run_checked({"openssl", "x509", "-req", "-in", csr, "-CA", dir / "ca.pem", "-CAkey", dir / "ca.key",
                 "-CAcreateserial", "-days", "2", "-out", pair.certificate, "-extfile", ext});
    return pair;
}

}  // namespace

TestCertificates::TestCertificates() {
    ca_file_ = dir_ / "ca.pem";
    run_checked(concat({"openssl", "req", "-x509"},
                       concat(kNewKey, {"-keyout", dir_ / "ca.key", "-out", ca_file_, "-days", "2", "-subj",
                                        "/CN=Korvel Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                                        "-addext", "keyUsage=critical,keyCertSign,cRLSign"})));
    trusted_ = signed_by_ca(dir_, "trusted", "IP:127.0.0.1,DNS:localhost");
    wrong_host_ = signed_by_ca(dir_, "wrong-host", "DNS:elsewhere.invalid");
    self_signed_ = {dir_ / "self-signed.pem", dir_ / "self-signed.key"};
    run_checked(concat({"openssl", "req", "-x509"},
                       concat(kNewKey, {"-keyout", self_signed_.key, "-out", self_signed_.certificate, "-days", "2",
                                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"})));
}

// The function-local static is built once, on first call, even from several threads; its directory
// is removed at program exit.
const TestCertificates& TestCertificates::shared() {
    static const TestCertificates certificates;
    return certificates;
}

}  // namespace korvel::testing
