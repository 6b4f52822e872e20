/*
 * Finds the certificates HTTPS requests trust. SSL_CERT_FILE or SSL_CERT_DIR win when set;
 * otherwise the first regular file among a fixed list of bundle paths is used. The same list
 * supplies the wording of the failure message.
 */
#include "updater/trust_store.h"

#include <sys/stat.h>

#include <cstdlib>

namespace korvel::updater {
namespace {

const char* set_variable(const char* name) {
    const char* value = std::getenv(name);
    // An empty value counts as unset.
    return value && *value ? value : nullptr;
}

bool is_file(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a bundle counts, while a directory or a missing
    // path does not.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

const std::vector<std::string>& system_ca_bundles() {
    static const std::vector<std::string> bundles = {
        "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch, Gentoo
        "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL, CentOS
        "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // Fedora, RHEL (the extracted bundle itself)
        "/etc/ssl/ca-bundle.pem",                             // openSUSE
        "/etc/ssl/cert.pem",                                  // Alpine, Void and others
    };
    return bundles;
}

TrustStore find_trust_store(const std::string& root) {
    const char* file = set_variable("SSL_CERT_FILE");
    const char* dir = set_variable("SSL_CERT_DIR");
    // Either variable alone is enough. The system bundles are then not looked at, and neither
    // value is checked to exist.
    if (file || dir) {
        TrustStore store;
        if (file) store.file = file;
        if (dir) store.dir = dir;
        return store;
    }
    // root is joined as plain text, so root "/tmp/t" turns the first place into
    // "/tmp/t/etc/ssl/certs/ca-certificates.crt"; the first place that is a regular file wins.
    for (const auto& bundle : system_ca_bundles())
        if (is_file(root + bundle)) return {root + bundle, std::nullopt};
    return {};
}

std::string no_trust_store_message() {
    std::string places;
    for (const auto& bundle : system_ca_bundles()) places += (places.empty() ? "" : ", ") + bundle;
    return "this system has no trusted certificates to check the server with: none of " + places +
           " exists, and neither SSL_CERT_FILE nor SSL_CERT_DIR is set (on Debian or Ubuntu, install the package "
           "ca-certificates)";
}

}  // namespace korvel::updater
