/*
 * Reads members of a parsed nlohmann::json object and reports bad input as Other-class
 * UpdaterErrors that name the member in backticks.
 */
#include "updater/json_fields.h"

#include "updater/error.h"

namespace korvel::updater::json_fields {

std::string describe(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return "a boolean";
        // Signed and unsigned integers are described the same way.
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned: return "an integer";
        case nlohmann::json::value_t::number_float: return "a number";
        case nlohmann::json::value_t::string: return "a string";
        case nlohmann::json::value_t::array: return "an array";
        case nlohmann::json::value_t::object: return "an object";
        default: return "a value of another kind";
    }
}

// Always throws, so callers can treat a call as the end of their path.
void invalid_type(std::string_view member, const nlohmann::json& value, std::string_view expected) {
    throw UpdaterError(FailureClass::Other, "invalid type for `" + std::string(member) + "`: expected " +
                                                std::string(expected) + ", found " + describe(value));
}

void missing(std::string_view member) {
    throw UpdaterError(FailureClass::Other, "missing field `" + std::string(member) + "`");
}

std::optional<std::string> optional_string(const nlohmann::json& object, std::string_view member, bool nullable) {
    const auto it = object.find(member);
    // An absent member gives nothing whether or not null is allowed.
    if (it == object.end() || (nullable && it->is_null())) return std::nullopt;
    // Null passes only when nullable. Otherwise a null gives e.g. "invalid type for `url`:
    // expected a string, found null", and a number says "found an integer".
    if (!it->is_string()) invalid_type(member, *it, nullable ? "a string or null" : "a string");
    return it->get<std::string>();
}

}  // namespace korvel::updater::json_fields
