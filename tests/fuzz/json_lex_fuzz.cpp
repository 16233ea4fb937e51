// libFuzzer target for the JSON lexer. Besides "no crash, no sanitizer report": the spans are
// sorted, disjoint, non-empty, inside the text and merged by role; the error range is sane;
// and a text that lexes clean is re-indented by prettify_json into a text that lexes clean
// with the same roles in the same order (unless nested so deep that no pretty text is made).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/http/pretty.h"
#include "app/logic/json_lex.h"

namespace {

void check_spans(std::string_view text, const std::vector<tf::JsonSpan>& spans) {
    std::uint32_t prev_end = 0;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const tf::JsonSpan& s = spans[k];
        if (s.start >= s.end || s.end > text.size() || s.start < prev_end) std::abort();
        if (k > 0 && s.role == spans[k - 1].role) std::abort();
        if (static_cast<int>(s.role) >= tf::JSON_ROLE_COUNT) std::abort();
        prev_end = s.end;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<tf::JsonSpan> spans;
    const tf::JsonErrorRecord err = tf::lex_json(text, spans);
    check_spans(text, spans);
    if (err.kind == tf::JsonErrorKind::None) {
        if (err.start != 0 || err.end != 0) std::abort();
    } else {
        const auto len = static_cast<std::int64_t>(size);
        if (err.start < 0 || err.start >= err.end || err.start > len || err.end > len + 1)
            std::abort();
        if (!spans.empty() && spans.back().start > err.start) std::abort();
        return 0;
    }

    std::string pretty;
    tf::prettify_json(text, pretty, "  ");
    if (pretty.empty()) {
        // Only a text nested thousands deep may be refused (its indentation would be huge).
        const auto opens =
            std::count_if(text.begin(), text.end(), [](char c) { return c == '[' || c == '{'; });
        if (opens < 1000) std::abort();
        return 0;
    }
    std::vector<tf::JsonSpan> again;
    if (tf::lex_json(pretty, again).kind != tf::JsonErrorKind::None) std::abort();
    check_spans(pretty, again);
    if (again.size() != spans.size()) std::abort();
    for (std::size_t k = 0; k < spans.size(); ++k) {
        if (again[k].role != spans[k].role) std::abort();
    }
    return 0;
}
