#include "app/http/pretty.h"

#include <cstring>

#include "app/http/http_text.h"
#include "app/http/sse.h"
#include "base/text.h"

namespace tf {

namespace {

bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Line feeds followed by indent units, so that a new line at any depth is one append.
class IndentCache {
public:
    explicit IndentCache(std::string_view unit) : unit_(unit) { text_.push_back('\n'); }
    std::string_view line(std::size_t depth) {
        const std::size_t want = 1 + depth * unit_.size();
        while (text_.size() < want) text_.append(unit_);
        return std::string_view(text_).substr(0, want);
    }

private:
    std::string_view unit_;
    std::string text_;
};

}  // namespace

void write_json_indent(std::string& out, std::string_view indent, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) out.append(indent);
}

void prettify_json(std::string_view source, std::string& out, std::string_view indent) {
    out.clear();
    const std::string_view src = trim(source);
    if (src.empty()) return;
    // Indentation usually adds a fraction of the input; reserving avoids most regrowth.
    out.reserve(src.size() + src.size() / 2 + 64);

    IndentCache lines(indent);
    const char* const s = src.data();
    const std::size_t n = src.size();
    std::size_t depth = 0;
    bool in_string = false;
    bool no_placeholder_close = false;  // no "}}" lies after the last failed search
    std::size_t i = 0;
    while (i < n) {
        if (in_string) {
            // Copy up to and including the closing quote; escapes are copied as they are.
            std::size_t j = i;
            while (j < n) {
                const char c = s[j];
                if (c == '\\') {
                    j += 2;
                    continue;
                }
                if (c == '"') break;
                ++j;
            }
            if (j >= n) {
                out.append(s + i, n - i);
                i = n;
                break;
            }
            out.append(s + i, j + 1 - i);
            i = j + 1;
            in_string = false;
            continue;
        }
        const char c = s[i];
        switch (c) {
            case '"':
                out.push_back('"');
                in_string = true;
                ++i;
                break;
            case ' ':
            case '\t':
            case '\n':
            case '\r':
                ++i;
                break;
            case ':':
                out.append(": ");
                ++i;
                break;
            case ',':
                out.push_back(',');
                out.append(lines.line(depth));
                ++i;
                break;
            case '{':
            case '[': {
                if (c == '{' && i + 1 < n && s[i + 1] == '{' && !no_placeholder_close) {
                    const std::size_t close = src.find("}}", i + 2);
                    if (close == std::string_view::npos) {
                        no_placeholder_close = true;
                    } else if (!trim(src.substr(i + 2, close - i - 2)).empty()) {
                        out.append(s + i, close + 2 - i);
                        i = close + 2;
                        break;
                    }
                }
                out.push_back(c);
                std::size_t k = i + 1;
                while (k < n && is_json_space(s[k])) ++k;
                const char closer = c == '{' ? '}' : ']';
                if (k < n && s[k] == closer) {
                    out.push_back(closer);
                    i = k + 1;
                    break;
                }
                ++depth;
                out.append(lines.line(depth));
                ++i;
                break;
            }
            case '}':
            case ']': {
                if (depth > 0) --depth;
                out.append(lines.line(depth));
                out.push_back(c);
                ++i;
                break;
            }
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
                out.append(s + i, j - i);
                i = j;
                break;
            }
        }
    }
    if (in_string || depth != 0) out.clear();
}

void prettify_sse_events(const std::vector<SseEvent>& events, std::string& out) {
    out.clear();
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
