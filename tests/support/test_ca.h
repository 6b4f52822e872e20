// A throwaway certificate authority and server certificates, made with openssl
// at test time. Clients trust the authority through SSL_CERT_FILE.
#pragma once

#include "support/scratch_dir.h"

#include <filesystem>

namespace korvel::testing {

struct CertificatePair {
    std::filesystem::path certificate;
    std::filesystem::path key;
};

class TestCertificates {
public:
    TestCertificates();

    // The authority's certificate: the file to name in SSL_CERT_FILE.
    const std::filesystem::path& ca_file() const { return ca_file_; }
    // Signed by the authority for 127.0.0.1 and localhost.
    const CertificatePair& trusted() const { return trusted_; }
    // Signed by the authority, but for another host name only.
    const CertificatePair& wrong_host() const { return wrong_host_; }
    // For 127.0.0.1, but signed by nobody the client trusts.
    const CertificatePair& self_signed() const { return self_signed_; }

    // One set shared by every test of a program (making keys takes a moment).
    static const TestCertificates& shared();

private:
    ScratchDir dir_;
    std::filesystem::path ca_file_;
    CertificatePair trusted_, wrong_host_, self_signed_;
};

}  // namespace korvel::testing
