#include "app/http/pretty.h"

#include <cstring>

#include "app/http/http_text.h"
#include "app/http/sse.h"
#include "base/large_pages.h"
#include "base/text.h"

namespace tf {

namespace {

bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Output sinks of the two passes: the first counts the bytes, the second writes them into a
// buffer of exactly that size, so a large body's pretty text is allocated once, never grown.
class CountSink {
public:
    explicit CountSink(std::size_t unit) : unit_(unit) {}
    void put(char) { ++n_; }
    void put(const char*, std::size_t len) { n_ += len; }
    void newline(std::size_t depth) { n_ += 1 + depth * unit_; }
    std::size_t size() const { return n_; }

private:
    std::size_t unit_;
    std::size_t n_ = 0;
};

// The counting sink of the first pass, which also finds whether the output would be the
// source itself (compared byte for byte while it still could be).
class CountCompareSink {
public:
    CountCompareSink(std::string_view source, std::string_view unit) : src_(source), unit_(unit) {}
    void put(char c) {
        if (same_) same_ = n_ < src_.size() && src_[n_] == c;
        ++n_;
    }
    void put(const char* s, std::size_t len) {
        // Bytes copied from the very place they would be written to match by themselves.
        if (same_)
            same_ = len <= src_.size() - n_ &&
                    (src_.data() + n_ == s || std::memcmp(src_.data() + n_, s, len) == 0);
        n_ += len;
    }
    void newline(std::size_t depth) {
        const std::size_t want = 1 + depth * unit_.size();
        if (same_) {
            while (lines_.size() < want) lines_.append(unit_);
            same_ =
                want <= src_.size() - n_ && std::memcmp(src_.data() + n_, lines_.data(), want) == 0;
        }
        n_ += want;
    }
    std::size_t size() const { return n_; }
    bool same() const { return same_ && n_ == src_.size(); }

private:
    std::string_view src_;
    std::string_view unit_;
    std::string lines_ = "\n";  // a line feed followed by indent units
    std::size_t n_ = 0;
    bool same_ = true;
};

class WriteSink {
public:
    WriteSink(char* out, std::string_view unit) : p_(out), unit_(unit) { lines_.push_back('\n'); }
    void put(char c) { *p_++ = c; }
    void put(const char* s, std::size_t len) {
        std::memcpy(p_, s, len);
        p_ += len;
    }
    void newline(std::size_t depth) {
        const std::size_t want = 1 + depth * unit_.size();
        while (lines_.size() < want) lines_.append(unit_);
        put(lines_.data(), want);
    }

private:
    char* p_;
    std::string_view unit_;
    std::string lines_;  // a line feed followed by indent units, for one copy per new line
};

// How often a pass looks at its stop flag.
constexpr std::size_t STOP_CHECK_BYTES = std::size_t{1} << 20;

enum class Pass { Balanced, Unbalanced, Stopped };

// One pass of the re-indenter; Unbalanced when the text ends inside a string or with a
// bracket open, which gives no pretty text; Stopped once `stop` (when given) is set.
template <class Sink>
Pass prettify_pass(std::string_view src, Sink& out, const std::atomic<bool>* stop) {
    const char* const s = src.data();
    const std::size_t n = src.size();
    std::size_t depth = 0;
    bool no_placeholder_close = false;  // no "}}" lies after the last failed search
    std::size_t i = 0;
    std::size_t next_check = STOP_CHECK_BYTES;
    while (i < n) {
        if (i >= next_check) {
            if (stop && stop->load(std::memory_order_relaxed)) return Pass::Stopped;
            next_check = i + STOP_CHECK_BYTES;
        }
        const char c = s[i];
        switch (c) {
            case '"': {
                // Copy the string through its closing quote; escapes are copied as they are.
                // The closing quote is the first one after an even run of backslashes (each
                // backslash escapes the byte after it).
                std::size_t j = i + 1;
                while (j < n) {
                    const void* q = std::memchr(s + j, '"', n - j);
                    if (!q) {
                        j = n;
                        break;
                    }
                    const auto k = static_cast<std::size_t>(static_cast<const char*>(q) - s);
                    std::size_t run = 0;
                    while (k - run > i + 1 && s[k - run - 1] == '\\') ++run;
                    j = k;
                    if (run % 2 == 0) break;
                    ++j;
                }
                if (j >= n) {
                    out.put(s + i, n - i);
                    return Pass::Unbalanced;
                }
                out.put(s + i, j + 1 - i);
                i = j + 1;
                break;
            }
            case ' ':
            case '\t':
            case '\n':
            case '\r':
                ++i;
                while (i < n && is_json_space(s[i])) ++i;
                break;
            case ':':
                out.put(": ", 2);
                ++i;
                break;
            case ',':
                out.put(',');
                out.newline(depth);
                ++i;
                break;
            case '{':
            case '[': {
                if (c == '{' && i + 1 < n && s[i + 1] == '{' && !no_placeholder_close) {
                    // A {{name}} placeholder is one token: never split over lines.
                    const std::size_t close = src.find("}}", i + 2);
                    if (close == std::string_view::npos) {
                        no_placeholder_close = true;
                    } else if (!trim(src.substr(i + 2, close - i - 2)).empty()) {
                        out.put(s + i, close + 2 - i);
                        i = close + 2;
                        break;
                    }
                }
                out.put(c);
                std::size_t k = i + 1;
                while (k < n && is_json_space(s[k])) ++k;
                const char closer = c == '{' ? '}' : ']';
                if (k < n && s[k] == closer) {
                    out.put(closer);
                    i = k + 1;
                    break;
                }
                ++depth;
                out.newline(depth);
                ++i;
                break;
            }
            case '}':
            case ']':
                if (depth > 0) --depth;
                out.newline(depth);
                out.put(c);
                ++i;
                break;
            default: {
                // Numbers, literals and any other bytes: copy the whole run at once.
                std::size_t j = i + 1;
                while (j < n) {
                    const char d = s[j];
                    if (d == '"' || d == ':' || d == ',' || d == '{' || d == '[' || d == '}' ||
                        d == ']' || is_json_space(d))
                        break;
                    ++j;
                }
                out.put(s + i, j - i);
                i = j;
                break;
            }
        }
    }
    return depth == 0 ? Pass::Balanced : Pass::Unbalanced;
}

}  // namespace

void write_json_indent(std::string& out, std::string_view indent, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) out.append(indent);
}

void prettify_json(std::string_view source, std::string& out, std::string_view indent) {
    out.clear();
    const std::string_view src = trim(source);
    if (src.empty()) return;
    CountSink count(indent.size());
    if (prettify_pass(src, count, nullptr) != Pass::Balanced ||
        count.size() > pretty_json_max_bytes(src.size()))
        return;
    out.resize(count.size());
    WriteSink write(out.data(), indent);
    prettify_pass(src, write, nullptr);
}

JsonPretty prettify_json_checked(std::string_view source, std::string& out, std::string_view indent,
                                 const std::atomic<bool>* stop) {
    out.clear();
    const std::string_view src = trim(source);
    if (src.empty()) return JsonPretty::None;
    CountCompareSink count(source, indent);
    const Pass first = prettify_pass(src, count, stop);
    if (first == Pass::Stopped) return JsonPretty::Stopped;
    if (first != Pass::Balanced || count.size() > pretty_json_max_bytes(src.size()))
        return JsonPretty::None;
    // The source had no white space around it and every byte matched.
    if (count.same()) return JsonPretty::Unchanged;
    out.resize(count.size());
    WriteSink write(out.data(), indent);
    if (prettify_pass(src, write, stop) == Pass::Stopped) {
        std::string().swap(out);
        return JsonPretty::Stopped;
    }
    return JsonPretty::Written;
}

void prettify_sse_events(const SseEventList& events, std::string& out) {
    // Made in one buffer of the whole text's size: a long stream's text is copied once.
    std::size_t size = 0;
    for (const SseEvent& e : events) size += e.type.size() + e.data.size() + 11;
    out.clear();
    reserve_in_large_pages(out, size);
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        out.append("[event:");
        out.append(it->type);
        out.append("]\n");
        if (!it->data.empty()) {
            out.append(it->data);
            if (it->data.back() != '\n') out.push_back('\n');
        }
        out.push_back('\n');
    }
}

void prettify_sse(std::string_view text, std::string& out) {
    prettify_sse_events(sse_parse_events(text), out);
}

}  // namespace tf
