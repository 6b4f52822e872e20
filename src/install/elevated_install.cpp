/*
 * Installs a deb or rpm package with administrator rights by writing it into a scratch directory
 * and running the package tool through a series of elevation routes. install_with_elevation tries
 * pkexec first, then sudo -S fed a password from a graphical dialog, then plain sudo on the
 * terminal, and stops at the first success. The scratch directory returned by write_package holds
 * the package file until the function returns. Password clears its buffer when destroyed, so the
 * secret stays in memory only while it is used.
 */
#include "install/elevated_install.h"

#include "files/io_failure.h"
#include "files/utf8.h"
#include "install/child_process.h"
#include "install/scratch_directory.h"

#include <cstring>
#include <fstream>
#include <optional>

namespace korvel::install {
namespace {

constexpr const char* kPasswordPrompt = "Enter your password to install the update:";

// A password that does not outlive its use in memory.
class Password {
public:
    explicit Password(std::string text) : text_(std::move(text)) {}
    Password(const Password&) = delete;
    Password& operator=(const Password&) = delete;
    // explicit_bzero is not removed by the optimizer the way a plain memset of dying memory can
    // be.
    ~Password() { explicit_bzero(text_.data(), text_.size()); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// UTF-8 with every invalid sequence replaced by U+FFFD, surrounding white
// space removed.
std::string lossy_trimmed(const std::string& bytes) {
    // Trimming keeps the newline after the dialog's output out of the password; for example,
    // "secret\n" gives "secret".
    const std::string text = files::lossy_utf8(bytes);
    auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(" \t\r\n\v\f");
    // For " ab \n", first is 1 and last is 2, so the length is 2 and the result is "ab".
    return text.substr(first, last - first + 1);
}

// Runs `name` if it exists; nothing when it cannot be found or started.
std::optional<ChildOutcome> try_run(const std::string& name, const std::vector<std::string>& arguments, Streams streams,
                                    const InstallEnvironment& environment) {
    auto program = find_program(name, environment.path);
    if (!program) return std::nullopt;
    auto outcome = run_child(*program, arguments, streams);
    // A start failure is treated like a missing program, so the caller moves on to the next route.
    if (!outcome) return std::nullopt;
    return std::move(*outcome);
}

std::optional<Password> ask_password(const InstallEnvironment& environment) {
    auto zenity = try_run("zenity",
                          {"--password", "--title=Authentication Required", std::string("--text=") + kPasswordPrompt},
                          Streams::CaptureOutput, environment);
    // A dialog that is missing, fails or exits nonzero falls through to the next one; when neither
    // gives a password, no sudo -S attempt is made.
    if (zenity && zenity->succeeded()) return std::make_optional<Password>(lossy_trimmed(zenity->output));
    auto kdialog = try_run("kdialog", {"--password", kPasswordPrompt}, Streams::CaptureOutput, environment);
    if (kdialog && kdialog->succeeded()) return std::make_optional<Password>(lossy_trimmed(kdialog->output));
    return std::nullopt;
}

Result<ChildOutcome> run_sudo(const std::vector<std::string>& arguments, Streams streams, const std::string& input,
                              const InstallEnvironment& environment) {
    auto sudo = find_program("sudo", environment.path);
    // A missing sudo is reported as ENOENT.
    if (!sudo) return files::io_failure(ENOENT);
    return run_child(*sudo, arguments, streams, input);
}

std::optional<ScratchDirectory> write_package(std::span<const std::uint8_t> package, const PackageTool& tool,
                                              const std::filesystem::path& application_file,
                                              const InstallEnvironment& environment, std::filesystem::path& written) {
    for (const auto& parent : scratch_parents(environment, application_file)) {
        auto scratch = ScratchDirectory::create(parent, "korvel-" + tool.extension + "-package-");
        if (!scratch) continue;
        auto file = scratch->path() / ("package." + tool.extension);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        // A write error sets the stream state, checked after close, so a short write on a full
        // disk moves on to the next parent and drops this scratch directory.
        out.write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
        out.close();
        if (!out) continue;
        // written is set only on success; the path stays valid while the returned scratch
        // directory lives.
        written = file;
        return scratch;
    }
    return std::nullopt;
}

}  // namespace

Status install_with_elevation(std::span<const std::uint8_t> package, const PackageTool& tool,
                              const std::filesystem::path& application_file, const InstallEnvironment& environment) {
    std::filesystem::path package_file;
    auto scratch = write_package(package, tool, application_file, environment, package_file);
    if (!scratch) return Failure{FailureClass::Other, "failed to create temporary directory"};

    const std::vector<std::string> tool_arguments{tool.program, tool.flag, package_file.string()};

    // Any pkexec outcome other than success, including its absence, falls through to sudo.
    auto through_pkexec = try_run("pkexec", tool_arguments, Streams::Terminal, environment);
    if (through_pkexec && through_pkexec->succeeded()) return {};

    if (auto password = ask_password(environment)) {
        std::vector<std::string> arguments{"-S"};
        arguments.insert(arguments.end(), tool_arguments.begin(), tool_arguments.end());
        // sudo -S reads the password from standard input up to the newline; this line is wrapped
        // in Password so that its copy is cleared too.
        Password input(password->text() + "\n");
        const auto through_sudo = run_sudo(arguments, Streams::Piped, input.text(), environment);
        // An input/output failure running sudo ends the install, while a nonzero exit falls
        // through to sudo on the terminal.
        if (!through_sudo) return through_sudo.failure();
        if (through_sudo->succeeded()) return {};
    }

    const auto on_terminal = run_sudo(tool_arguments, Streams::Terminal, {}, environment);
    if (!on_terminal) return on_terminal.failure();
    // Only here does a nonzero exit become a failure.
    if (!on_terminal->succeeded()) return Failure{FailureClass::Other, "Failed to install package"};
    return {};
}

}  // namespace korvel::install
