// The compact JSON writer: JsonWriter, json_write and the string escapes.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <string_view>

#include "base/json.h"
#include "base/utf8.h"

namespace tf {

namespace {

// Bytes written as they are: printable ASCII other than '"' and '\\'.
constexpr std::array<bool, 256> make_plain_table() {
    // Starts all false, so control bytes, 0x7F and bytes from 0x80 up leave the fast path in
    // json_append_string.
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x7F; ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return t;
}
constexpr std::array<bool, 256> PLAIN = make_plain_table();

// Between two looks at the stop of a JsonWriteStop, a long string writes this much.
constexpr std::size_t STOP_CHECK_BYTES = std::size_t{4} << 20;
// One pointer per thread, so a stop affects only strings written on the thread that set it; null
// means that nobody asked for one.
thread_local const std::atomic<bool>* t_stop = nullptr;

}  // namespace

// Saves the pointer that was active, so that stops can nest: the inner one rules until its
// destructor puts the outer one back. Both ends must run on the same thread, in reverse order of
// creation.
JsonWriteStop::JsonWriteStop(const std::atomic<bool>* stop) : before_(t_stop) {
    t_stop = stop;
}

JsonWriteStop::~JsonWriteStop() {
    t_stop = before_;
}

void json_append_string(std::string& out, std::string_view s) {
    static constexpr char HEX[] = "0123456789abcdef";
    auto u4 = [&out](std::uint32_t v) {
        const char e[6] = {
            '\\', 'u', HEX[(v >> 12) & 15], HEX[(v >> 8) & 15], HEX[(v >> 4) & 15], HEX[v & 15]};
        out.append(e, 6);
    };
    // Room for the text and a few escapes at once; long texts are mostly plain.
    out.reserve(out.size() + s.size() + s.size() / 16 + 2);
    out += '"';
    const std::size_t n = s.size();
    const std::atomic<bool>* stop = t_stop;
    // Without a stop the check point is n, which i never reaches inside the loop, so the null
    // pointer is not read. With one, the first look comes after 4194304 bytes; shorter strings
    // never look.
    std::size_t check_at = stop ? STOP_CHECK_BYTES : n;
    std::size_t i = 0;
    while (i < n) {
        if (i >= check_at) {
            // Leaves without the closing quote, so the text is no longer valid JSON and has to be
            // dropped.
            if (stop->load(std::memory_order_relaxed)) return;
            check_at = i + STOP_CHECK_BYTES;
        }
        // A run that needs no escape goes out in one append.
        const std::size_t run = i;
        const std::size_t end = std::min(n, check_at);
        while (i < end && PLAIN[static_cast<unsigned char>(s[i])]) ++i;
        if (i > run) out.append(s.data() + run, i - run);
        if (i >= n) break;
        // The run reached the check point rather than a special byte, so the loop goes back to
        // look at the stop.
        if (i >= end) continue;
        std::uint32_t cp = static_cast<unsigned char>(s[i]);
        if (cp < 0x80) {
            ++i;  // an escaped ASCII byte: no decoding needed
        } else {
            Utf8Rune r = utf8_decode(s, i);
            cp = r.cp;
            std::size_t len = r.len;
            // Stepping one byte keeps the loop moving, and the next byte gets its own chance to
            // start a valid character.
            if (len == 0) {
                cp = 0xFFFD;  // invalid UTF-8: one replacement character per bad byte
                len = 1;
            }
            i += len;
        }
        // The cases with a short escape use continue to go on with the next character; the rest
        // leave the switch for the range tests below.
        switch (cp) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case 0x08:
                out += "\\b";
                continue;
            case 0x09:
                out += "\\t";
                continue;
            case 0x0A:
                out += "\\n";
                continue;
            case 0x0C:
                out += "\\f";
                continue;
            case 0x0D:
                out += "\\r";
                continue;
            default:
                break;
        }
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0xAD) {
            u4(cp);
        } else if (cp <= 0xFF) {
            utf8_append(out, cp);
        } else if (cp <= 0xFFFF) {
            u4(cp);
        } else {
            std::uint32_t v = cp - 0x10000;
            u4(0xD800 + (v >> 10));
            u4(0xDC00 + (v & 0x3FF));
        }
    }
    out += '"';
}

// Each value calls this first. After a key the comma is already out, so only the flag is cleared.
// Otherwise a comma goes before every entry of the open container but the first; at the top level
// nothing is written.
void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) out_ += ',';
        first_.back() = false;
    }
}

JsonWriter& JsonWriter::begin_object() {
    before_value();
    out_ += '{';
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::end_object() {
    // The parent's flag needs no change, because before_value cleared it when this container was
    // begun. Begin and end calls must be paired by the caller.
    if (!first_.empty()) first_.pop_back();
    out_ += '}';
    return *this;
}

JsonWriter& JsonWriter::begin_array() {
    before_value();
    out_ += '[';
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::end_array() {
    if (!first_.empty()) first_.pop_back();
    out_ += ']';
    return *this;
}

// Places the member's comma itself and sets after_key_, so that the value does not add a second
// one. Exactly one value must follow.
JsonWriter& JsonWriter::key(std::string_view k) {
    if (!first_.empty()) {
        if (!first_.back()) out_ += ',';
        first_.back() = false;
    }
    json_append_string(out_, k);
    out_ += ':';
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::null() {
    before_value();
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t i) {
    before_value();
    // The longest value, INT64_MIN, takes 20 characters. to_chars writes no terminating zero, so
    // r.ptr marks the end.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, i);
    out_.append(buf, r.ptr);
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view s) {
    before_value();
    json_append_string(out_, s);
    return *this;
}

namespace {
bool append_non_finite(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
    } else if (std::isinf(v)) {
        out += v < 0 ? "-Infinity" : "Infinity";
    } else {
        return false;
    }
    return true;
}
}  // namespace

// The inner braces take the precision from digits, so 2.5 with 3 gives "2.500". digits must not be
// negative.
JsonWriter& JsonWriter::fixed(double v, int digits) {
    before_value();
    if (!append_non_finite(out_, v)) fmt::format_to(std::back_inserter(out_), "{:.{}f}", v, digits);
    return *this;
}

JsonWriter& JsonWriter::number(double v) {
    before_value();
    // Must come first: to_chars would write "inf" or "nan", words that the reader refuses.
    if (append_non_finite(out_, v)) return *this;
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    out_ += text;
    // 3.0 comes out as "3" and would read back as an Int, so it becomes "3.0"; "1e+300" already
    // has its exponent and stays.
    if (text.find_first_of(".e") == std::string_view::npos) out_ += ".0";
    return *this;
}

// Nothing is checked or escaped, so json must be one complete value.
JsonWriter& JsonWriter::raw(std::string_view json) {
    before_value();
    out_ += json;
    return *this;
}

// Writes only the field that kind selects and ignores the others. Recurses once per nesting level,
// through the same calls a user would make, so commas need no extra care here.
JsonWriter& JsonWriter::value(const JsonValue& v) {
    switch (v.kind) {
        case JsonKind::Null:
            return null();
        case JsonKind::Bool:
            return boolean(v.boolean);
        case JsonKind::Int:
            return integer(v.integer);
        case JsonKind::Float:
            return number(v.number);
        case JsonKind::String:
            return string(v.string);
        case JsonKind::Array:
            begin_array();
            for (const JsonValue& e : v.elements) value(e);
            return end_array();
        case JsonKind::Object:
            begin_object();
            for (const JsonMember& m : v.members) {
                key(m.key);
                value(m.value);
            }
            return end_object();
    }
    return *this;
}

// The writer only refers to out, so the text is complete once value returns. Under an active
// JsonWriteStop it may be cut short.
std::string json_write(const JsonValue& v) {
    std::string out;
    JsonWriter(out).value(v);
    return out;
}

}  // namespace tf
