// Replays fuzz/corpus/<target>/* through the target of that name.
#include "fuzz_target.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace korvel::fuzz {
namespace {

class CorpusReplay : public ::testing::TestWithParam<std::string> {};

// Reads each file in the target's corpus folder as raw bytes and hands it to the target. A
// CheckFailure or any other std::exception is recorded without stopping the loop, so one run lists
// every failing input.
TEST_P(CorpusReplay, EveryCommittedInputPassesTheChecks) {
    const auto folder = std::filesystem::path(KORVEL_FUZZ_CORPUS_DIR) / GetParam();
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << "no corpus for " << GetParam();
    const Target target = registry().at(GetParam());
    std::size_t inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        try {
            target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        } catch (const CheckFailure& failure) {
            ADD_FAILURE() << failure.message;
        } catch (const std::exception& error) {
            ADD_FAILURE() << "escaped: " << error.what();
        }
        ++inputs;
    }
    // A folder with no files would otherwise pass without running the target once.
    EXPECT_GT(inputs, 0u);
}

std::vector<std::string> target_names() {
    std::vector<std::string> names;
    for (const auto& [name, target] : registry()) names.push_back(name);
    return names;
}

// One test per registered target, named after it; a target without a corpus folder fails its
// assertion instead of being skipped.
INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, ::testing::ValuesIn(target_names()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace korvel::fuzz
