// Typed reading of imported documents over the relaxed JSON reader's value tree.
//
// The rules every import shares: keys match exactly; keys a record does not list are
// skipped whatever they hold; a missing key or null leaves the field empty (empty text, no
// entries, false); any other mismatch between a value and its field fails the whole read,
// and the first such mismatch is the error, with where it was found:
//
//   FieldReader r(warnings);
//   std::string_view name;
//   if (!r.text(object, "name", name)) return;   // r.error(): `info.name: expected text, found
//   number`
//
// Texts read are views into the tree, which must outlive them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace tf {

// Folders nested deeper than this are refused: every tree walk of the program must stay
// within bounds whatever a file holds.
inline constexpr int MAX_IMPORT_FOLDER_DEPTH = 128;

// "text", "number", "object", ... as the errors name a JSON value's kind.
std::string_view json_kind_label(const JsonValue& v);

// The member `key` of `object`, or nullptr when absent or null.
const JsonValue* json_member(const JsonValue& object, std::string_view key);

class FieldReader {
public:
    explicit FieldReader(std::vector<std::string>& warnings) : warnings_(warnings) {}

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // Records the first failure (later ones are dropped); always false.
    bool fail(std::string message);
    // Fails with "<path>.<key>: expected <expected>, found <kind of got>".
    bool mismatch(std::string_view key, std::string_view expected, const JsonValue& got);
    void warn(std::string text) { warnings_.push_back(std::move(text)); }

    // Where the reader is, for error texts: "item[3].request".
    const std::string& path() const { return path_; }
    void set_path(std::string path) { path_ = std::move(path); }
    // Extends the path while it lives.
    class Scope {
    public:
        Scope(FieldReader& r, std::string_view key);
        Scope(FieldReader& r, std::size_t index);
        ~Scope() { r_.path_.resize(size_); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        FieldReader& r_;
        std::size_t size_;
    };

    // `value` must be an object (the root, an array element); fails otherwise.
    bool require_object(const JsonValue& value, std::string_view what = {});

    // Members of `object`; each false return means the read failed.
    bool text(const JsonValue& object, std::string_view key, std::string_view& out);
    // Like text(); `present` tells whether the member was there and not null.
    bool optional_text(const JsonValue& object, std::string_view key, std::string_view& out,
                       bool& present);
    bool boolean(const JsonValue& object, std::string_view key, bool& out);
    // An object member; `out` is nullptr when absent or null.
    bool object(const JsonValue& object, std::string_view key, const JsonValue*& out);
    // A text, or an object whose "content" text is the description; null or absent: empty.
    bool description(const JsonValue& object, std::string_view key, std::string_view& out);
    // A text; a number or boolean becomes its JSON text. An object or array is no error but
    // sets `skipped` (the caller warns) and leaves `out` empty.
    bool scalar_text(const JsonValue& object, std::string_view key, std::string& out,
                     bool& skipped);

    // Calls `each(element)` for every element of the array member `key` (absent or null: no
    // call), with the path extended by "key[i]"; stops at the first false.
    template <typename F>
    bool list(const JsonValue& object, std::string_view key, F&& each) {
        const JsonValue* v = json_member(object, key);
        if (!v) return true;
        if (!v->is_array()) return mismatch(key, "array", *v);
        Scope at(*this, key);
        for (std::size_t i = 0; i < v->elements.size(); ++i) {
            Scope element(*this, i);
            if (!each(v->elements[i])) return false;
        }
        return true;
    }
    // The same for an array of objects: each element must be an object.
    template <typename F>
    bool object_list(const JsonValue& object, std::string_view key, F&& each) {
        return list(object, key, [&](const JsonValue& e) { return require_object(e) && each(e); });
    }

private:
    std::vector<std::string>& warnings_;
    std::string path_;
    std::string error_;
};

// Escapes control characters of a text taken from a file (\n, \t, \u001b ...), so that a
// warning built around it stays one line in the log.
std::string warning_arg(std::string_view text);

}  // namespace tf
