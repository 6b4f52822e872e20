/*
 * Installs a package file through an external tool run with administrator rights. The bytes are
 * first written to package.<extension> in a scratch directory. install_with_elevation then tries
 * pkexec, then sudo -S fed a password from zenity or kdialog, and finally sudo on the terminal,
 * stopping at the first success. A missing or unstartable helper is simply skipped, but a missing
 * sudo is an error.
 */
#include "updater/install/elevated_install.h"

#include "updater/error.h"
#include "updater/install/child_process.h"
#include "updater/install/io_error.h"
#include "updater/install/scratch_directory.h"

#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>

namespace korvel::updater::install {
namespace {

constexpr const char* kPasswordPrompt = "Enter your password to install the update:";

// A password that does not outlive its use in memory.
class Password {
public:
    explicit Password(std::string text) : text_(std::move(text)) {}
    Password(const Password&) = delete;
    Password& operator=(const Password&) = delete;
    // explicit_bzero overwrites the buffer in a way the compiler may not drop as a dead store.
    // Copying is deleted so this class makes no second copy of the text.
    ~Password() { explicit_bzero(text_.data(), text_.size()); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// UTF-8 with every invalid sequence replaced by U+FFFD, surrounding white
// space removed.
std::string lossy_trimmed(const std::string& bytes) {
    std::string text;
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the sequence length: below 0x80 one byte, 110xxxxx two, 1110xxxx
        // three, 11110xxx four. A continuation byte, or 0xF8 and above, gives 0, which counts as
        // invalid.
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        bool valid = length > 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        }
        if (valid && length > 1) {
            // 0x7F >> length keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
            // three, 0x07 for four.
            unsigned int code = lead & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
            static constexpr unsigned int kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
            // Rejects overlong forms, values above U+10FFFF and surrogates. For example, ED A0 80
            // decodes to 0xD800 and fails.
            valid = code >= kSmallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        }
        if (valid) {
            text.append(bytes, i, length);
            i += length;
        } else {
            text += "\xEF\xBF\xBD";
            // An invalid sequence costs one replacement per byte. C0 80 is overlong, so it becomes
            // two U+FFFD, because the lone 80 then has length 0.
            ++i;
        }
    }
    // Line ends around the captured output are dropped; output that is only white space gives an
    // empty string.
    auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

// Runs `name` if it exists; nothing when it cannot be found or started.
std::optional<ChildOutcome> try_run(const std::string& name, const std::vector<std::string>& arguments, Streams streams,
                                    const InstallEnvironment& environment) {
    auto program = find_program(name, environment.path);
    if (!program) return std::nullopt;
    // A system_error while starting the child counts as unavailable, so the caller moves on to its
    // next option.
    try {
        return run_child(*program, arguments, streams);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

std::optional<Password> ask_password(const InstallEnvironment& environment) {
    auto zenity = try_run("zenity",
                          {"--password", "--title=Authentication Required", std::string("--text=") + kPasswordPrompt},
                          Streams::CaptureOutput, environment);
    // A dialog that ran but did not succeed falls through to kdialog, and then to no password.
    if (zenity && zenity->succeeded()) return std::make_optional<Password>(lossy_trimmed(zenity->output));
    auto kdialog = try_run("kdialog", {"--password", kPasswordPrompt}, Streams::CaptureOutput, environment);
    if (kdialog && kdialog->succeeded()) return std::make_optional<Password>(lossy_trimmed(kdialog->output));
    return std::nullopt;
}

ChildOutcome run_sudo(const std::vector<std::string>& arguments, Streams streams, const std::string& input,
                      const InstallEnvironment& environment) {
    auto sudo = find_program("sudo", environment.path);
    if (!sudo) throw io_error(ENOENT);
    try {
        return run_child(*sudo, arguments, streams, input);
    } catch (const std::system_error& failure) {
        // A failure to start sudo keeps its error number but becomes an UpdaterError through
        // io_error.
        throw io_error(failure.code().value());
    }
}

std::optional<ScratchDirectory> write_package(std::span<const std::uint8_t> package, const PackageTool& tool,
                                              const std::filesystem::path& application_file,
                                              const InstallEnvironment& environment, std::filesystem::path& written) {
    for (const auto& parent : scratch_parents(environment, application_file)) {
        auto scratch = ScratchDirectory::create(parent, "korvel-" + tool.extension + "-package-");
        if (!scratch) continue;
        auto file = scratch->path() / ("package." + tool.extension);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
        out.close();
        // A failed write or close moves on to the next parent; `written` is set only on success.
        if (!out) continue;
        written = file;
        return scratch;
    }
    return std::nullopt;
}

}  // namespace

void install_with_elevation(std::span<const std::uint8_t> package, const PackageTool& tool,
                            const std::filesystem::path& application_file, const InstallEnvironment& environment) {
    std::filesystem::path package_file;
    // The scratch directory is held until this function returns, so the package file exists while
    // the tool runs.
    auto scratch = write_package(package, tool, application_file, environment, package_file);
    if (!scratch) throw UpdaterError(FailureClass::Other, "failed to create temporary directory");

    const std::vector<std::string> tool_arguments{tool.program, tool.flag, package_file.string()};

    auto through_pkexec = try_run("pkexec", tool_arguments, Streams::Terminal, environment);
    if (through_pkexec && through_pkexec->succeeded()) return;

    if (auto password = ask_password(environment)) {
        std::vector<std::string> arguments{"-S"};
        arguments.insert(arguments.end(), tool_arguments.begin(), tool_arguments.end());
        // With -S, sudo reads the password from standard input, so the password is piped followed
        // by a newline. That extended copy is also held in a Password so it is wiped too.
        Password input(password->text() + "\n");
        if (run_sudo(arguments, Streams::Piped, input.text(), environment).succeeded()) return;
    }

    // Final attempt: sudo prompts on the terminal itself, and only this attempt's failure is
    // reported as an error.
    if (!run_sudo(tool_arguments, Streams::Terminal, {}, environment).succeeded()) {
        throw UpdaterError(FailureClass::Other, "Failed to install package");
    }
}

}  // namespace korvel::updater::install
