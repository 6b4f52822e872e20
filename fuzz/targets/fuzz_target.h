// Shared pieces of the fuzz targets.
//
// Each target is written once and built two ways:
//   - with clang and libFuzzer (the default): KORVEL_FUZZ_TARGET defines
//     LLVMFuzzerTestOneInput, one executable per target;
//   - with KORVEL_FUZZ_REPLAY defined (the normal test build): the target
//     registers itself under its name, and a test replays the committed corpus
//     through every target, so an input that once crashed stays a test case
//     even where clang is not at hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::fuzz {

using Target = int (*)(const std::uint8_t* data, std::size_t size);

// A property of the code under test that did not hold. Not a std::exception,
// so that no handler in the code under test can swallow it.
struct CheckFailure {
    std::string message;
};

inline std::map<std::string, Target>& registry() {
    static std::map<std::string, Target> targets;
    return targets;
}

inline bool register_target(const char* name, Target target) {
    registry()[name] = target;
    return true;
}

[[noreturn]] inline void fail(const char* file, int line, const char* condition) {
    std::string message = std::string(file) + ":" + std::to_string(line) + ": check failed: " + condition;
#ifdef KORVEL_FUZZ_REPLAY
    throw CheckFailure{message};
#else
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();
#endif
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Splits an input into at most `count` parts at the record separator 0x1E;
// the last part keeps any further separators. Missing parts are empty.
inline std::vector<std::string_view> split_fields(std::string_view input, std::size_t count) {
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < count) {
        auto at = input.find('\x1e');
        if (at == std::string_view::npos) break;
        parts.push_back(input.substr(0, at));
        input.remove_prefix(at + 1);
    }
    parts.push_back(input);
    parts.resize(count);
    return parts;
}

}  // namespace korvel::fuzz

#define KORVEL_FUZZ_CHECK(condition) \
    ((condition) ? (void)0 : ::korvel::fuzz::fail(__FILE__, __LINE__, #condition))

#ifdef KORVEL_FUZZ_REPLAY
#define KORVEL_FUZZ_TARGET(name)                                                                     \
    static int name##_one_input(const std::uint8_t* data, std::size_t size);                        \
    [[maybe_unused]] static const bool name##_registered =                                          \
        ::korvel::fuzz::register_target(#name, name##_one_input);                                   \
    static int name##_one_input(const std::uint8_t* data, std::size_t size)
#else
#define KORVEL_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#endif
