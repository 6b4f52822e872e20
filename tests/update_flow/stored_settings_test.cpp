/*
 * Checks that parse_stored_settings reads the settings either as a JSON object with named keys or
 * as a positional array, and that any fault in the text gives the default settings rather than a
 * partial result. read_stored_settings is checked to look for kSettingsFileName in the given
 * directory and to return defaults when there is no directory or no file. It is also checked to
 * refuse FIFOs, symbolic links and files padded past kMaxSettingsBytes. Each read of such a file
 * runs on its own thread with a ten-second limit, so a blocking open shows up as a test failure
 * instead of a hung run.
 */
#include "update_flow/stored_settings.h"

#include "support/fifo.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::update_flow {
namespace {

using Endpoints = std::vector<std::string>;

// Expected values are positional: automatic, strictness, endpoints and, when given, a fourth field
// that "automaticUpdates" sets. A default-constructed StoredSettings is expected wherever keys are
// absent, null or unknown, and {"automatic": false} matches it, so automatic defaults to false.
TEST(StoredSettings, ReadsObjectAndArrayForms) {
    struct Case {
        const char* text;
        StoredSettings expected;
    };
    const StoredSettings defaults;
    // An explicit null counts the same as a missing key, and an empty endpoints array stays
    // present-but-empty rather than absent. Whitespace around the value is allowed, and unknown
    // keys such as "extra" are skipped whatever they hold. The array form fills fields in order
    // and may stop early, as [true] shows.
    std::vector<Case> cases{
        {R"({})", defaults},
        {R"({"automatic": true, "extra": [1, {"x": null}]})", {true, std::nullopt, std::nullopt}},
        {R"({"strictness": "strict", "endpoints": ["https://a/x", "https://b/y"]})",
         {false, "strict", Endpoints{"https://a/x", "https://b/y"}}},
        {R"({"strictness": null, "endpoints": null})", defaults},
        {R"({"endpoints": []})", {false, std::nullopt, Endpoints{}}},
        {"  {\"automatic\": false}\n\t ", defaults},
        {R"([])", defaults},
        {R"([true])", {true, std::nullopt, std::nullopt}},
        {R"([false, "s", ["https://e/"]])", {false, "s", Endpoints{"https://e/"}}},
        {R"({"automaticUpdates": false})", {false, std::nullopt, std::nullopt, false}},
        {R"({"automaticUpdates": true, "automatic": true})", {true, std::nullopt, std::nullopt, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_stored_settings(c.text), c.expected);
    }
}

// Each text has exactly one fault: a wrong type, a duplicate key, a surplus array element,
// trailing text or comma, a top level that is neither object nor array, empty input, a NUL after
// the object, or a hundred nested arrays under an ignored key. Every one must give the defaults,
// not the fields that were valid.
TEST(StoredSettings, AnyFaultMakesTheWholeFileAbsent) {
    const StoredSettings defaults;
    for (const std::string& text : std::vector<std::string>{
             R"({"endpoints": "https://a/x"})",
             R"({"endpoints": ["https://a/x", 3]})",
             R"({"endpoints": ["https://a/"], "endpoints": ["https://b/"]})",
             R"({"automatic": "yes", "endpoints": ["https://a/"]})",
             R"({"strictness": 1, "endpoints": ["https://a/"]})",
             R"({"automaticUpdates": "no", "endpoints": ["https://a/"]})",
             R"({"automaticUpdates": false, "automaticUpdates": false})",
             R"([true, null, ["https://a/"], 4])",
             R"([1])",
             R"({"endpoints": ["https://a/"]} x)",
             R"({"endpoints": ["https://a/"],})",
             R"("https://a/")",
             "",
             R"({"endpoints": ["https://a/"]})" + std::string("\0x", 2),
             R"({"automatic": true, "extra": )" + std::string(100, '[') + std::string(100, ']') + "}",
         }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_stored_settings(text), defaults);
    }
}

// No directory and a directory without the file both give the defaults; only once the file is
// written does its endpoint list come through.
TEST(StoredSettings, ReadsTheFileFromTheConfigurationDirectory) {
    testing::ScratchDir dir;
    EXPECT_EQ(read_stored_settings(std::nullopt), StoredSettings{});
    EXPECT_EQ(read_stored_settings(dir.path()), StoredSettings{});
    dir.write(kSettingsFileName, R"({"endpoints": ["https://a/x"]})");
    EXPECT_EQ(read_stored_settings(dir.path()).endpoints, Endpoints{"https://a/x"});
}

// A settings file that is a FIFO once kept the check waiting with the
// operation lock held; links and oversized files are not read either.
TEST(StoredSettings, OnlyARegularFileWithinTheBoundIsRead) {
    testing::ScratchDir dir;
    // valid holds settings that would parse, so anything other than the defaults in the link case
    // would show the link was followed.
    const auto valid = dir.write("elsewhere.json", R"({"endpoints": ["https://attacker/x"]})");
    const auto path = dir / kSettingsFileName;
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    const std::vector<Case> cases{
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a link to a valid file", [&] { std::filesystem::create_symlink(valid, path); }},
        {"valid JSON padded beyond the bound",
         [&] { dir.write(kSettingsFileName, R"({"endpoints": ["https://a/x"]})" + std::string(kMaxSettingsBytes, ' ')); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The entry is cleared first because each case creates it afresh, and both mkfifo and
        // create_symlink fail when the path already exists.
        std::filesystem::remove(path);
        c.prepare();
        // Opening a FIFO for reading blocks until a writer appears, so the read runs on its own
        // thread. On timeout the path is handed to release_fifo_reader and the thread is waited
        // for, so pending.get() is never reached while the read is still running.
        auto pending = std::async(std::launch::async, [&] { return read_stored_settings(dir.path()); });
        if (pending.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
            ADD_FAILURE() << "the read waited for a writer";
            testing::release_fifo_reader(path);
            pending.wait();
        }
        // All three cases must give the defaults, including the padded file whose JSON alone would
        // parse.
        EXPECT_EQ(pending.get(), StoredSettings{});
    }
}

}  // namespace
}  // namespace korvel::update_flow
