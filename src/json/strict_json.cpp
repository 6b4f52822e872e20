#include "json/strict_json.h"

#include <optional>
#include <set>
#include <vector>

namespace korvel::json {
namespace {

using Json = nlohmann::json;

// Builds the value the way nlohmann's own DOM parser does, but keeps the member
// names seen so far for every open object so that a repeat is refused.
class StrictBuilder : public nlohmann::json_sax<Json> {
public:
    explicit StrictBuilder(Json& root) : root_(root) {}

    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool v) override { return put(Json(v)); }
    bool number_integer(number_integer_t v) override { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
    bool string(string_t& v) override { return put(Json(std::move(v))); }
    bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

    bool start_object(std::size_t) override {
        if (!room_for_one_more_level()) return false;
        Json* obj = open(Json::object());
        stack_.push_back({obj, {}, {}});
        return true;
    }
    bool key(string_t& k) override {
        Frame& f = stack_.back();
        if (!f.keys.insert(k).second) {
            duplicate_ = k;
            repeated_ = true;
            return false;
        }
        f.pending_key = std::move(k);
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        if (!room_for_one_more_level()) return false;
        Json* arr = open(Json::array());
        stack_.push_back({arr, {}, {}});
        return true;
    }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
        error_position_ = position;
        error_ = ex.what();
        return false;
    }

    // The member name given twice, when one was.
    std::optional<std::string> duplicate() const { return repeated_ ? std::optional(duplicate_) : std::nullopt; }
    bool too_deep() const { return too_deep_; }
    const std::string& error() const { return error_; }
    std::size_t error_position() const { return error_position_; }

private:
    struct Frame {
        Json* value;
        std::set<std::string> keys;
        std::string pending_key;
    };

    bool room_for_one_more_level() {
        too_deep_ = stack_.size() >= kMaxDepth;
        return !too_deep_;
    }

    // Places a scalar where the parser currently is.
    bool put(Json v) {
        open(std::move(v));
        return true;
    }

    // Places a value and returns where it now lives.
    Json* open(Json v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Frame& f = stack_.back();
        if (f.value->is_object()) {
            Json& slot = (*f.value)[f.pending_key];
            slot = std::move(v);
            return &slot;
        }
        f.value->push_back(std::move(v));
        return &f.value->back();
    }

    Json& root_;
    std::vector<Frame> stack_;
    std::string duplicate_;
    bool repeated_ = false;
    bool too_deep_ = false;
    std::string error_;
    std::size_t error_position_ = 0;
};

// nlohmann's messages start with "[json.exception.parse_error.101] parse error at
// line 1, column 5: ..."; keep only the readable part after the location.
std::string readable(const std::string& what) {
    const auto colon = what.find(": ");
    return colon == std::string::npos ? what : what.substr(colon + 2);
}

}  // namespace

std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

ReadResult read_strict(std::string_view text) {
    // The parser takes a NUL byte for the end of the input, so it only sees
    // the text before the first one; a NUL anywhere is refused below.
    const std::size_t nul = text.find('\0');
    const std::string_view parsed = text.substr(0, nul);

    Json root;
    StrictBuilder builder(root);
    const bool ok = Json::sax_parse(parsed.begin(), parsed.end(), &builder, nlohmann::json::input_format_t::json, true);
    const std::size_t error_offset = builder.error_position() ? builder.error_position() - 1 : 0;
    const auto at = [&](std::size_t offset) {
        const auto [line, column] = line_and_column(text, offset);
        return " at line " + std::to_string(line) + " column " + std::to_string(column);
    };

    ReadResult result;
    if (!ok && builder.duplicate()) {
        result.failure = ReadFailure::Duplicate;
        result.error = "duplicate field `" + *builder.duplicate() + "`";
    } else if (!ok && builder.too_deep()) {
        result.failure = ReadFailure::TooDeep;
        result.error = "JSON nested deeper than " + std::to_string(kMaxDepth) + " levels";
    } else if (nul != std::string_view::npos && (ok || error_offset >= nul)) {
        result.failure = ReadFailure::Syntax;
        result.error = "invalid NUL byte" + at(nul);
    } else if (!ok) {
        result.failure = ReadFailure::Syntax;
        result.error = readable(builder.error()) + at(error_offset);
    } else {
        result.value = std::move(root);
    }
    return result;
}

}  // namespace korvel::json
