#include "json/strict_json.h"

#include <optional>
#include <set>
#include <vector>

namespace korvel::json {
namespace {

using Json = nlohmann::json;

// Builds the value the way nlohmann's own DOM parser does, but refuses a
// member name given twice in one object, nesting beyond kMaxDepth, and drops
// the values that `keep` does not want (they are still read and checked).
class StrictBuilder : public nlohmann::json_sax<Json> {
public:
    StrictBuilder(Json& root, const KeepValue& keep) : root_(root), keep_(keep) {}

    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool v) override { return put(Json(v)); }
    bool number_integer(number_integer_t v) override { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
    bool string(string_t& v) override { return put(Json(std::move(v))); }
    bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

    bool start_object(std::size_t) override { return open_container(Json::object()); }
    bool key(string_t& k) override {
        Frame& f = stack_.back();
        if ((f.value && f.value->contains(k)) || f.dropped_keys.contains(k)) {
            duplicate_ = k;
            repeated_ = true;
            return false;
        }
        f.pending_key = std::move(k);
        return true;
    }
    bool end_object() override { return close_container(); }
    bool start_array(std::size_t) override { return open_container(Json::array()); }
    bool end_array() override { return close_container(); }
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
        Json* value;  // nullptr while a dropped container is read
        bool is_object;
        std::set<std::string> dropped_keys;  // members read but not kept
        std::string pending_key;
    };

    bool open_container(Json empty) {
        too_deep_ = stack_.size() >= kMaxDepth;
        if (too_deep_) return false;
        const bool is_object = empty.is_object();
        std::optional<std::string> name = stack_.empty() || !stack_.back().is_object
                                              ? std::nullopt
                                              : std::optional(stack_.back().pending_key);
        Json* value = place(std::move(empty));
        if (!stack_.empty()) path_.push_back(std::move(name));
        stack_.push_back({value, is_object, {}, {}});
        return true;
    }

    bool close_container() {
        stack_.pop_back();
        if (!stack_.empty()) path_.pop_back();
        return true;
    }

    bool put(Json v) {
        place(std::move(v));
        return true;
    }

    // Places a value where the parser currently is and returns where it now
    // lives; nullptr when it is dropped.
    Json* place(Json v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Frame& f = stack_.back();
        if (!f.value || (keep_ && !keep_next(f))) {
            if (f.is_object) f.dropped_keys.insert(f.pending_key);
            return nullptr;
        }
        if (f.is_object) {
            Json& slot = (*f.value)[f.pending_key];
            slot = std::move(v);
            return &slot;
        }
        f.value->push_back(std::move(v));
        return &f.value->back();
    }

    bool keep_next(const Frame& f) {
        path_.push_back(f.is_object ? std::optional(f.pending_key) : std::nullopt);
        const bool wanted = keep_(path_);
        path_.pop_back();
        return wanted;
    }

    Json& root_;
    const KeepValue& keep_;
    std::vector<Frame> stack_;
    ValuePath path_;  // of the innermost open container, the root's being empty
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

ReadResult read_strict(std::string_view text, const KeepValue& keep) {
    // The parser takes a NUL byte for the end of the input, so it only sees
    // the text before the first one; a NUL anywhere is refused below.
    const std::size_t nul = text.find('\0');
    const std::string_view parsed = text.substr(0, nul);

    Json root;
    StrictBuilder builder(root, keep);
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
