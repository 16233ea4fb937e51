// The document value of base/json.h; the reader is in json_read.cpp, the writer in
// json_write.cpp.
#include "base/json.h"

namespace tf {

JsonValue JsonValue::make_null() {
    return JsonValue{};
}

// Like the other makers, sets kind together with the one payload field it selects; readers must
// check kind first.
JsonValue JsonValue::make_bool(bool b) {
    JsonValue v;
    v.kind = JsonKind::Bool;
    v.boolean = b;
    return v;
}
JsonValue JsonValue::make_int(std::int64_t i) {
    JsonValue v;
    v.kind = JsonKind::Int;
    v.integer = i;
    return v;
}
JsonValue JsonValue::make_float(double f) {
    JsonValue v;
    v.kind = JsonKind::Float;
    v.number = f;
    return v;
}
JsonValue JsonValue::make_string(std::string s) {
    JsonValue v;
    v.kind = JsonKind::String;
    v.string = std::move(s);
    return v;
}
JsonValue JsonValue::make_array() {
    JsonValue v;
    v.kind = JsonKind::Array;
    return v;
}
JsonValue JsonValue::make_object() {
    JsonValue v;
    v.kind = JsonKind::Object;
    return v;
}

// A linear search in which the first of duplicate keys wins. A member holding null still gives a
// non-null pointer. The pointer leads into members, so adding or removing a member may invalidate
// it.
const JsonValue* JsonValue::find(std::string_view key) const {
    if (kind != JsonKind::Object) return nullptr;
    for (const JsonMember& m : members) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

JsonValue* JsonValue::find(std::string_view key) {
    return const_cast<JsonValue*>(static_cast<const JsonValue*>(this)->find(key));
}

// An existing key keeps its place and a new one goes last. Call it on an Object: kind is not
// changed here.
void JsonValue::set(std::string_view key, JsonValue value) {
    if (JsonValue* v = find(key)) {
        *v = std::move(value);
        return;
    }
    members.push_back(JsonMember{std::string(key), std::move(value)});
}

bool JsonValue::remove(std::string_view key) {
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (it->key == key) {
            // Later members move up and keep their order. Erasing invalidates the iterator, so the
            // loop ends here, and a duplicate key further on stays.
            members.erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace tf
