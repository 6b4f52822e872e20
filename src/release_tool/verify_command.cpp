#include "files/whole_file.h"
#include "updater/acceptance.h"
#include "release_tool/command_line.h"
#include "release_tool/commands.h"
#include "release_tool/signature_file.h"

#include <iostream>

namespace korvel::release_tool {

const char* const kVerifyUsage =
    "Usage: korvel-release verify --pubkey B64 --signature B64-or-@file --version V\n"
    "                             [--require-signed-version] FILE\n"
    "\n"
    "Checks FILE exactly as the application accepts a downloaded package: a valid minisign\n"
    "signature by the key, and the signed version (when the signature names one) equal to V.\n"
    "\n"
    "  --pubkey B64               the application's `pubkey`: base64 of the minisign public-key file\n"
    "  --signature B64            the manifest's `signature`: base64 of the signature file, or\n"
    "  --signature @FILE          the signature file itself as minisign wrote it\n"
    "  --version V                the version the update endpoint announces\n"
    "  --require-signed-version   refuse a signature without a version field\n"
    "\n"
    "Prints \"accepted\" (exit 0), or the refusal's exact message and failure class on stderr\n"
    "(exit 1). Bad arguments exit with 2.\n";

int run_verify(const std::vector<std::string>& args) {
    const auto parsed =
        parse_arguments(args, {{"--pubkey", "--signature", "--version"}, {}, {"--require-signed-version"}});
    if (parsed.help) {
        std::cout << kVerifyUsage;
        return kExitOk;
    }
    for (const char* required : {"--pubkey", "--signature", "--version"})
        if (!parsed.value(required)) throw UsageError(std::string("the option ") + required + " is required");
    if (parsed.positional.size() != 1) throw UsageError("exactly one FILE to verify is needed");

    try {
        std::string signature = parsed.all("--signature").front();
        if (signature.starts_with("@")) signature = signature_file_base64(signature.substr(1));

        const std::string& path = parsed.positional.front();
        const auto package = files::read_whole_file_bytes(path, files::kAnySize);
        if (!package) throw updater::UpdaterError(updater::FailureClass::Reachability, "cannot read " + path);

        updater::accept_package({*parsed.value("--pubkey"), signature, *parsed.value("--version"),
                                 parsed.flag("--require-signed-version")},
                                *package);
        std::cout << "accepted\n";
        return kExitOk;
    } catch (const updater::UpdaterError& e) {
        report_failure(e);
        return kExitFailure;
    }
}

}  // namespace korvel::release_tool
