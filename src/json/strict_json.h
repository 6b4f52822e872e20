// One strict JSON reading layer for every file and reply the application reads.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::json {

// How deep arrays and objects may nest. Every file and reply we read needs a
// handful of levels; the bound keeps hostile input from costing memory or
// stack in whoever walks or copies the value later.
inline constexpr std::size_t kMaxDepth = 32;

enum class ReadFailure {
    None,
    Syntax,     // not one JSON value followed only by whitespace
    Duplicate,  // an object gives a member twice
    TooDeep,    // nested deeper than kMaxDepth
};

// The outcome of reading a JSON text: the value, or a message that names what
// went wrong and where ("... at line L column C").
struct ReadResult {
    std::optional<nlohmann::json> value;
    std::string error;
    ReadFailure failure = ReadFailure::None;

    explicit operator bool() const { return value.has_value(); }
};

// Where a value sits in a document: the member names from the root down, an
// array element being std::nullopt.
using ValuePath = std::vector<std::optional<std::string>>;
// Whether a value is kept in what is read. Asked for every value inside a kept
// object or array; a value inside a dropped one goes with it.
using KeepValue = std::function<bool(const ValuePath&)>;

// Reads exactly one JSON value, followed by nothing but whitespace (a NUL byte
// is no whitespace, wherever it is). An object that gives a member twice is
// refused ("duplicate field `name`"), at any depth, and so is nesting deeper
// than kMaxDepth; neither the reading nor the refusal recurses.
// Numbers keep their kind: integers stay integers, "10.0" stays a float.
// With `keep`, the values it does not want are read and checked like the rest
// but left out of the result (an object or array keeps its type, not its
// content), so the parts of a document nobody uses cost no memory.
ReadResult read_strict(std::string_view text, const KeepValue& keep = {});

// Line and column (both from 1) of a byte offset in a text.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset);

}  // namespace korvel::json
