#include "support/release_series.h"

#include "support/process.h"

#include <algorithm>

namespace korvel::testing {
namespace {

// xorshift64*: enough to make every block of a package unlike the others.
class Noise {
public:
    explicit Noise(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint8_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return static_cast<std::uint8_t>((state_ * 0x2545F4914F6CDD1Dull) >> 56);
    }

private:
    std::uint64_t state_;
};

}  // namespace

std::string incompressible_bytes(std::size_t size, std::uint64_t seed) {
    Noise noise(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(noise.next());
    return bytes;
}

std::string first_release(std::size_t size, std::uint64_t seed) {
    std::string bytes = incompressible_bytes(size, seed);
    bytes.replace(0, 4, "\x7f" "ELF");
    return bytes;
}

std::string next_release(const std::string& previous, int version) {
    std::string next = previous;
    const std::size_t size = previous.size();
    // The version text, in place.
    const std::string text = "version " + std::to_string(version) + ".0.0";
    next.replace(size / 5, text.size(), text);
    // One piece of the program compressed anew: other bytes, a little longer.
    const std::size_t piece = 100 * 1024;
    const std::size_t at = size / 3 + static_cast<std::size_t>(version % 4) * (size / 8);
    next.replace(at, piece, incompressible_bytes(piece + 300, 1000 + static_cast<std::uint64_t>(version)));
    // The image's tables at its end.
    const std::size_t tables = 8 * 1024;
    next.replace(next.size() - tables, tables, incompressible_bytes(tables, 2000 + static_cast<std::uint64_t>(version)));
    return next;
}

std::filesystem::path write_control_file(const std::filesystem::path& package, const std::string& url) {
    std::filesystem::path control = package;
    control += ".zsync";
    run_checked({"zsyncmake", "-u", url, "-o", control.string(), package.string()});
    return control;
}

}  // namespace korvel::testing
