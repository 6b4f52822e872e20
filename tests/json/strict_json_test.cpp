// The strict reader under input that is valid-looking but hostile: deep
// nesting, bytes after the value, NUL bytes.
#include "json/strict_json.h"

#include <gtest/gtest.h>

namespace korvel::json {
namespace {

using namespace std::string_literals;

// Wraps `inner` in `levels` copies of `open` and `close`; for example, `nested(2, "[", "1", "]")`
// gives "[[1]]".
std::string nested(std::size_t levels, const std::string& open, const std::string& inner, const std::string& close) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < levels; ++i) text += close;
    return text;
}

TEST(StrictJson, NestingIsBoundedWithoutRecursion) {
    // Exactly kMaxDepth levels are accepted, for arrays and for objects alike.
    EXPECT_TRUE(read_strict(nested(kMaxDepth, "[", "1", "]")));
    EXPECT_TRUE(read_strict(nested(kMaxDepth, "{\"a\":", "1", "}")));
    // The outer object counts as one level, so it plus kMaxDepth - 1 arrays is exactly the limit.
    EXPECT_TRUE(read_strict("{\"x\": " + nested(kMaxDepth - 1, "[", "", "]") + "}"));

    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> too_deep{
        {"arrays one level too deep", nested(kMaxDepth + 1, "[", "1", "]")},
        {"objects one level too deep", nested(kMaxDepth + 1, "{\"a\":", "1", "}")},
        {"a deep member beside good ones", R"({"version": "2.0.0", "x": )" + nested(250000, "[", "", "]") + "}"},
        {"an unfinished deep opening", std::string(4 << 20, '[')},
    };
    for (const auto& c : too_deep) {
        SCOPED_TRACE(c.name);
        const auto read = read_strict(c.text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.failure, ReadFailure::TooDeep);
        // The message has to name the limit itself.
        EXPECT_NE(read.error.find("nested deeper than " + std::to_string(kMaxDepth) + " levels"), std::string::npos)
            << read.error;
    }
}

TEST(StrictJson, NothingButWhitespaceMayFollowTheValue) {
    struct Case {
        const char* name;
        std::string text;
        const char* where;  // the place the message names
    };
    // Lines and columns start at 1; in "{\"a\": 1}\0" the eight characters of the object put the
    // NUL at column 9.
    const std::vector<Case> refused{
        {"NUL and more after an object", "{\"a\": 1}\0anything"s, "line 1 column 9"},
        {"a lone NUL after an object", "{\"a\": 1}\0"s, "line 1 column 9"},
        {"NUL after whitespace", "[1]\n \0"s, "line 2 column 2"},
        {"NUL inside a string", "[\"a\0b\"]"s, "line 1 column 4"},
        {"NUL before the value", "\0[1]"s, "line 1 column 1"},
        {"a second value", "{} {}", "line 1 column 4"},
        {"a stray character", "[1] x", "line 1 column 5"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const auto read = read_strict(c.text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.failure, ReadFailure::Syntax);
        EXPECT_NE(read.error.find(c.where), std::string::npos) << read.error;
    }
    // Whitespace of any of the four JSON kinds may surround the value.
    EXPECT_TRUE(read_strict(" {\"a\": \"\\u0000\"} \n\t\r "));  // an escaped NUL is text like any other
}

TEST(StrictJson, RepeatedMembersAreTheirOwnFailure) {
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {R"({"a": {"b": 1, "b": 2}})", "duplicate field `b`"},
             {R"({"": 1, "": 2})", "duplicate field ``"},
         }) {
        SCOPED_TRACE(text);
        const auto read = read_strict(text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.failure, ReadFailure::Duplicate);
        EXPECT_EQ(read.error, message);
    }
}

TEST(StrictJson, ValuesNobodyWantsAreCheckedButNotKept) {
    // Keeps the member "a" of the root and, inside it, the member "b" whole.
    const KeepValue keep = [](const ValuePath& path) {
        // The path lists member names from the root; "a" is kept whole down to "b", and other
        // members of "a" are dropped.
        return path[0] == "a" && (path.size() == 1 || path[1] == "b");
    };
    const auto read = read_strict(R"({"a": {"b": [1, {"c": 2}], "d": [3]}, "e": {"f": 4}, "g": "x"})", keep);
    ASSERT_TRUE(read) << read.error;
    // "e", "g" and "a.d" are gone from the kept value.
    EXPECT_EQ(*read.value, nlohmann::json::parse(R"({"a": {"b": [1, {"c": 2}]}})"));

    // A dropped member keeps its type where the kept parent holds it.
    const auto shapes = read_strict(R"({"a": {"b": {"x": 1}, "d": 1}})", [](const ValuePath& path) {
        // Paths of length up to 2 are kept, so "a.b.x" is dropped while "a.b" stays as an empty
        // object.
        return path.size() <= 2;
    });
    ASSERT_TRUE(shapes);
    EXPECT_EQ(*shapes.value, nlohmann::json::parse(R"({"a": {"b": {}, "d": 1}})"));

    // What is dropped is still held to every rule.
    struct Case {
        std::string text;
        ReadFailure failure;
    };
    // A duplicate inside dropped "e", two dropped "e"s at the root, a dropped "d" repeated inside
    // kept "a", a trailing comma, and "e" plus kMaxDepth arrays, one level too deep, must each
    // still fail.
    for (const auto& c : std::vector<Case>{
             {R"({"e": {"f": 1, "f": 2}})", ReadFailure::Duplicate},
             {R"({"e": 1, "e": 2})", ReadFailure::Duplicate},
             {R"({"a": {"d": 1, "d": 2}})", ReadFailure::Duplicate},
             {R"({"e": [1,]})", ReadFailure::Syntax},
             {R"({"e": )" + nested(kMaxDepth, "[", "", "]") + "}", ReadFailure::TooDeep},
         }) {
        SCOPED_TRACE(c.text);
        const auto refused = read_strict(c.text, keep);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.failure, c.failure);
    }
}

}  // namespace
}  // namespace korvel::json
