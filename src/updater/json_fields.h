// Typed reading of JSON object members with messages that name the member.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace korvel::updater::json_fields {

// "a string", "an integer", "null", ...
std::string describe(const nlohmann::json& value);

// Throw UpdaterError (class Other).
[[noreturn]] void invalid_type(std::string_view member, const nlohmann::json& value, std::string_view expected);
[[noreturn]] void missing(std::string_view member);

// The member's string value; nothing when absent or null (when `nullable`).
// Any other type is an invalid_type error.
std::optional<std::string> optional_string(const nlohmann::json& object, std::string_view member, bool nullable);

}  // namespace korvel::updater::json_fields
