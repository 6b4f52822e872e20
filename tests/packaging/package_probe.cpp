// Hands a package file to the application's own installation code, so that the
// packaging tests can show that what packaging writes is what the updater
// installs.
//
//   korvel_package_probe install PACKAGE APPLICATION_FILE
//       replaces APPLICATION_FILE with the package, as "install_update" does
//   korvel_package_probe payload PACKAGE OUT
//       writes the executable that the start-up installation takes from the
//       package to OUT; exit status 3 when it would find nothing installable
#include "install/executable_install.h"
#include "install/payload.h"
#include "updater/error.h"
#include "install/appimage_install.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace korvel;
    if (argc != 4) {
        std::cerr << "usage: korvel_package_probe install|payload PACKAGE FILE\n";
        return 2;
    }
    const std::string command = argv[1];
    try {
        const auto package = read_bytes(argv[2]);
        if (command == "install") {
            const auto installed = install::install_appimage(package, argv[3], install::InstallEnvironment::from_process());
            if (installed) return 0;
            std::cerr << installed.failure().text << "\n";
            return 1;
        }
        if (command == "payload") {
            const auto extracted = install::extract_payload(package);
            const auto& payload = extracted ? *extracted : package;
            if (!install::is_installable_payload(payload)) return 3;
            std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
            return out ? 0 : 1;
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    std::cerr << "unknown command " << command << "\n";
    return 2;
}
