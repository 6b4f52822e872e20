/*
 * Implements the release tool's verify command. It opens the package file, decides from the
 * signature whether the acceptance needs a BLAKE2b digest or the raw bytes, and hands those to the
 * updater acceptance the application uses. InputFile owns the descriptor and offers two ways to
 * consume it: a streaming digest that advances the file offset, and a whole-file mapping that does
 * not. verify_file uses exactly one of them per file. run_verify turns the arguments into an
 * AcceptanceInput, resolving an "@file" signature to base64 first, and maps the outcome to exit
 * codes.
 */
#include "updater/acceptance.h"
#include "updater/minisign.h"
#include "release_tool/command_line.h"
#include "release_tool/commands.h"
#include "release_tool/signature_file.h"
#include "files/io_failure.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <memory>

namespace korvel::release_tool {
namespace {

// An open file, closed on every way out.
class InputFile {
public:
    // The owner is built before fstat so the descriptor is closed on that failure too. The Failure
    // is built in the return expression, before the destructor runs, so errno still holds fstat's
    // code.
    static Result<std::unique_ptr<InputFile>> open(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return unreadable(path);
        std::unique_ptr<InputFile> file(new InputFile(path, fd));
        struct stat status{};
        if (::fstat(fd, &status) != 0) return unreadable(path);
        // The size is taken once at open, and with_bytes maps exactly this many bytes.
        file->size_ = static_cast<std::size_t>(status.st_size);
        ::posix_fadvise(file->fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
        return file;
    }
    ~InputFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The digest of the whole file, read piece by piece: memory stays the
    // same whatever the file's size.
    Result<updater::Blake2bDigest> digest() {
        // Reads from the descriptor's current offset, which is 0 when this is the first consumer
        // after open.
        constexpr std::size_t kPiece = 64 * 1024;
        const auto buffer = std::make_unique<std::uint8_t[]>(kPiece);
        updater::Blake2bHasher hasher;
        for (;;) {
            const ssize_t got = ::read(fd_, buffer.get(), kPiece);
            // A read interrupted by a signal is retried rather than reported as unreadable.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return unreadable(path_);
            if (got == 0) break;
            hasher.update({buffer.get(), static_cast<std::size_t>(got)});
        }
        return hasher.finish();
    }

    // What `use` makes of the file's bytes, mapped rather than read: a
    // signature over the bytes themselves needs them all at once.
    template <class Use>
    Status with_bytes(Use use) {
        // mmap refuses a zero length, so an empty file gets an empty span without any mapping.
        if (size_ == 0) return use(std::span<const std::uint8_t>{});
        void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (mapped == MAP_FAILED) return unreadable(path_);
        ::madvise(mapped, size_, MADV_SEQUENTIAL);
        // The span points into the mapping, which is removed right after, so `use` must not keep
        // it.
        const Status used = use(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(mapped), size_));
        ::munmap(mapped, size_);
        return used;
    }

private:
    InputFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

    // After a failed call: "cannot read {path}: {the system's text}".
    static Failure unreadable(const std::string& path) {
        // Reads errno, so it must run before any other system call can change it.
        return {FailureClass::Reachability, "cannot read " + path + ": " + files::io_failure(errno).text};
    }

    std::string path_;
    int fd_;
    std::size_t size_ = 0;
};

// Whether the signature signs the digest ("ED"); a signature that cannot be
// read is left to the acceptance, which reports it in its own order.
bool signs_digest(std::string_view signature) {
    const auto text = updater::decode_minisign_text(signature);
    if (!text) return true;
    const auto parsed = updater::parse_signature(*text);
    // A signature that fails to parse also takes the digest path, so only a parsed signature
    // without prehashing needs the whole file mapped.
    return !parsed || parsed->prehashed;
}

// The acceptance of the file at `path`, as the application would decide it.
Status verify_file(const std::string& path, const updater::AcceptanceInput& input) {
    auto file = InputFile::open(path);
    if (!file) return file.failure();
    if (signs_digest(input.signature)) {
        const auto digest = (*file)->digest();
        if (!digest) return digest.failure();
        return updater::accept_package_digest(input, *digest);
    }
    return (*file)->with_bytes([&](std::span<const std::uint8_t> bytes) { return updater::accept_package(input, bytes); });
}

}  // namespace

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
    // Each of the three options is required, and a missing one throws UsageError instead of
    // returning an exit code.
    for (const char* required : {"--pubkey", "--signature", "--version"})
        if (!parsed.value(required)) throw UsageError(std::string("the option ") + required + " is required");
    if (parsed.positional.size() != 1) throw UsageError("exactly one FILE to verify is needed");

    // When several --signature values are given, only the front one of all() is used.
    std::string signature = parsed.all("--signature").front();
    if (signature.starts_with("@")) {
        // An "@" value names a signature file. Its bytes are checked and base64-encoded, so
        // `input` always holds base64, the form a manifest carries.
        auto from_file = signature_file_base64(signature.substr(1));
        if (!from_file) {
            report_failure(from_file.failure());
            return kExitFailure;
        }
        signature = std::move(*from_file);
    }
    const std::string pubkey = *parsed.value("--pubkey");
    const std::string version = *parsed.value("--version");
    const updater::AcceptanceInput input{pubkey, signature, version, parsed.flag("--require-signed-version")};
    // A refusal is reported with its class and gives kExitFailure, the same outcome as an
    // unreadable signature file.
    if (const auto accepted = verify_file(parsed.positional.front(), input); !accepted) {
        report_failure(accepted.failure());
        return kExitFailure;
    }
    std::cout << "accepted\n";
    return kExitOk;
}

}  // namespace korvel::release_tool
