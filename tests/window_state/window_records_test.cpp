// Reading and writing the records of ".window-state.json".
#include "window_state/window_record.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace korvel::window_state {
namespace {

// A complete record with all ten members. Each bad case below changes exactly one thing about it.
const char* kGoodRecord = R"({"width": 1280, "height": 800, "x": 320, "y": 140, "prev_x": 300, "prev_y": 120,
                              "maximized": false, "visible": true, "decorated": true, "fullscreen": false})";

std::string file_with_main(const std::string& record) { return R"({"main": )" + record + "}"; }

// kGoodRecord with one member's text replaced (or removed, when `value` is empty).
std::string with_member(const std::string& member, const std::string& value) {
    // An empty value removes the member. Otherwise the compact dump is searched for `"member":`
    // and the text up to the next ',' or '}' is replaced. For example, with_member("x", "1, \"x\":
    // 2") gives `"x":1, "x": 2`, a duplicate key that a parsed JSON object could not hold.
    auto j = nlohmann::json::parse(kGoodRecord);
    if (value.empty()) {
        j.erase(member);
        return j.dump();
    }
    std::string text = j.dump();
    // The search relies on dump() writing no space after the colon.
    const std::string key = "\"" + member + "\":";
    const auto start = text.find(key) + key.size();
    const auto end = text.find_first_of(",}", start);
    return text.replace(start, end - start, value);
}

TEST(WindowRecords, WritesTheExactFileLayout) {
    // The initialiser follows the member order: width, height, x, y, prev_x, prev_y, then
    // maximized, visible, decorated and fullscreen. The file uses a two-space indent, that member
    // order, and a final newline, and an empty map is written as "{}\n".
    WindowRecord main{1280, 800, 320, 140, 300, 120, false, true, true, false};
    EXPECT_EQ(format_window_records({{"main", main}}),
              "{\n"
              "  \"main\": {\n"
              "    \"width\": 1280,\n"
              "    \"height\": 800,\n"
              "    \"x\": 320,\n"
              "    \"y\": 140,\n"
              "    \"prev_x\": 300,\n"
              "    \"prev_y\": 120,\n"
              "    \"maximized\": false,\n"
              "    \"visible\": true,\n"
              "    \"decorated\": true,\n"
              "    \"fullscreen\": false\n"
              "  }\n"
              "}\n");
    EXPECT_EQ(format_window_records({}), "{}\n");
}

TEST(WindowRecords, ReadsBackWhatItWritesUpToTheLimitsOfEachMember) {
    // The extremes are a width at the uint32 maximum, x at the int32 minimum and y at the int32
    // maximum. A default record checks the zero values.
    const WindowRecords records = {
        {"main", {std::numeric_limits<uint32_t>::max(), 0, std::numeric_limits<int32_t>::min(),
                  std::numeric_limits<int32_t>::max(), -1, 0, true, false, false, true}},
        {"other", {}},
    };
    EXPECT_EQ(parse_window_records(format_window_records(records)), records);
}

TEST(WindowRecords, IgnoresUnknownMembers) {
    // The unknown "opacity" member is skipped while a changed known member, x = -50, is still
    // read.
    auto j = nlohmann::json::parse(file_with_main(kGoodRecord));
    j["main"]["opacity"] = "half";
    j["main"]["x"] = -50;
    const auto records = parse_window_records(j.dump());
    ASSERT_TRUE(records);
    EXPECT_EQ(records->at("main").x, -50);
    EXPECT_EQ(records->at("main").width, 1280u);
}

TEST(WindowRecords, OneBadRecordMakesTheWholeFileUnusable) {
    struct Case {
        const char* what;
        std::string text;
    };
    // The out-of-range numbers sit one step past each bound: 2147483648 is int32 max plus one,
    // -2147483649 is int32 min minus one, and 4294967296 is uint32 max plus one. The "updates"
    // record has only a width, so a good "main" beside it does not save the file.
    const std::vector<Case> cases = {
        {"missing prev_y", file_with_main(with_member("prev_y", ""))},
        {"missing fullscreen", file_with_main(with_member("fullscreen", ""))},
        {"float position", file_with_main(with_member("y", "10.0"))},
        {"x beyond 32 bits", file_with_main(with_member("x", "2147483648"))},
        {"x below 32 bits", file_with_main(with_member("x", "-2147483649"))},
        {"negative width", file_with_main(with_member("width", "-1"))},
        {"height beyond 32 bits", file_with_main(with_member("height", "4294967296"))},
        {"string flag", file_with_main(with_member("maximized", "\"true\""))},
        {"integer flag", file_with_main(with_member("visible", "1"))},
        {"null size", file_with_main(with_member("width", "null"))},
        {"record not an object", file_with_main("[]")},
        {"a good record beside a bad one",
         std::string(R"({"main": )") + kGoodRecord + R"(, "updates": {"width": 1})" + "}"},
        {"top level an array", "[" + std::string(kGoodRecord) + "]"},
        {"truncated", file_with_main(kGoodRecord).substr(0, 60)},
        {"empty", ""},
        {"member given twice", file_with_main(with_member("x", "1, \"x\": 2"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(parse_window_records(c.text));
    }
}

}  // namespace
}  // namespace korvel::window_state
