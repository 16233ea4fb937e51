/*
 * Reads single fields out of parsed JSON objects: a missing or null field passes as empty, and one
 * of the wrong kind fails the read or, in scalar_text, is reported as skipped. Lookups go through
 * json_member, and errors through mismatch to fail, which returns false so that callers can chain
 * reads and stop at the first error. The methods share path_, which Scope objects extend for
 * nested values, and error_, which keeps the message built from that path. A separate helper
 * escapes text for log lines.
 */
#include "app/interop/json_fields.h"

#include <fmt/format.h>

namespace tf {

std::string_view json_kind_label(const JsonValue& v) {
    switch (v.kind) {
        case JsonKind::Null:
            return "null";
        case JsonKind::Bool:
            return "boolean";
        case JsonKind::Int:
        case JsonKind::Float:
            return "number";
        case JsonKind::String:
            return "text";
        case JsonKind::Array:
            return "array";
        case JsonKind::Object:
            return "object";
    }
    return "value";
}

const JsonValue* json_member(const JsonValue& object, std::string_view key) {
    const JsonValue* v = object.find(key);
    return v && !v->is_null() ? v : nullptr;
}

bool FieldReader::fail(std::string message) {
    // The first error wins, so a later failure cannot replace the message nearest to the cause.
    if (error_.empty()) error_ = std::move(message);
    return false;
}

bool FieldReader::mismatch(std::string_view key, std::string_view expected, const JsonValue& got) {
    std::string where = path_;
    // Example: path_ "body" with key "mimeType" gives "body.mimeType"; with both empty the message
    // names "document".
    if (!key.empty()) {
        if (!where.empty()) where += '.';
        where += key;
    }
    if (where.empty()) where = "document";
    return fail(fmt::format("{}: expected {}, found {}", where, expected, json_kind_label(got)));
}

// size_ is the length of the path before the key is added.
FieldReader::Scope::Scope(FieldReader& r, std::string_view key) : r_(r), size_(r.path_.size()) {
    if (!r.path_.empty()) r.path_ += '.';
    r.path_ += key;
}

FieldReader::Scope::Scope(FieldReader& r, std::size_t index) : r_(r), size_(r.path_.size()) {
    r.path_ += '[';
    r.path_ += std::to_string(index);
    r.path_ += ']';
}

bool FieldReader::require_object(const JsonValue& value, std::string_view what) {
    if (value.is_object()) return true;
    return mismatch({}, what.empty() ? "object" : what, value);
}

bool FieldReader::text(const JsonValue& object, std::string_view key, std::string_view& out) {
    bool present = false;
    return optional_text(object, key, out, present);
}

bool FieldReader::optional_text(const JsonValue& object, std::string_view key,
                                std::string_view& out, bool& present) {
    // Cleared first, so no earlier value is left in out when the field is missing, null or of the
    // wrong kind.
    out = {};
    present = false;
    const JsonValue* v = json_member(object, key);
    if (!v) return true;
    if (!v->is_string()) return mismatch(key, "text", *v);
    out = v->string;
    present = true;
    return true;
}

bool FieldReader::boolean(const JsonValue& object, std::string_view key, bool& out) {
    out = false;
    const JsonValue* v = json_member(object, key);
    if (!v) return true;
    if (!v->is_bool()) return mismatch(key, "boolean", *v);
    out = v->boolean;
    return true;
}

bool FieldReader::object(const JsonValue& object, std::string_view key, const JsonValue*& out) {
    out = json_member(object, key);
    if (out && !out->is_object()) {
        // Keeps the value for the message, since out has to be null on failure.
        const JsonValue& got = *out;
        out = nullptr;
        return mismatch(key, "object", got);
    }
    return true;
}

bool FieldReader::description(const JsonValue& object, std::string_view key,
                              std::string_view& out) {
    out = {};
    const JsonValue* v = json_member(object, key);
    if (!v) return true;
    if (v->is_string()) {
        out = v->string;
        return true;
    }
    if (!v->is_object()) return mismatch(key, "text or object", *v);
    // With key "description", a content of the wrong kind is reported under "description.content".
    Scope at(*this, key);
    return text(*v, "content", out);
}

bool FieldReader::scalar_text(const JsonValue& object, std::string_view key, std::string& out,
                              bool& skipped) {
    out.clear();
    skipped = false;
    const JsonValue* v = json_member(object, key);
    if (!v) return true;
    switch (v->kind) {
        case JsonKind::String:
            out = v->string;
            break;
        case JsonKind::Bool:
        case JsonKind::Int:
        case JsonKind::Float:
            out = json_write(*v);
            break;
        default:
            // An array or object is no failure here; skipped lets the caller tell it from a
            // missing field, which leaves out empty as well.
            skipped = true;
            break;
    }
    return true;
}

std::string warning_arg(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{:04x}", c);
                } else {
                    out += ch;
                }
        }
    }
    return out;
}

}  // namespace tf
