#include "app/logic/response_text.h"

#include <fmt/format.h>

#include <cmath>

#include "app/http/http_text.h"

namespace tf {

std::string response_time_text(std::int64_t elapsed_us) {
    const double ms = static_cast<double>(elapsed_us) / 1000.0;
    if (ms < 1.0) return "<1 ms";
    if (ms < 1000.0) return fmt::format("{} ms", std::llround(ms));
    return fmt::format("{:.2f} s", ms / 1000.0);
}

std::string response_size_text(std::int64_t bytes) {
    if (bytes < 0) return fmt::format("{} B", bytes);
    return byte_size_text(static_cast<std::uint64_t>(bytes));
}

bool set_cookie_is_secure(std::string_view value) {
    std::size_t semi = value.find(';');
    while (semi != std::string_view::npos) {
        const std::size_t next = value.find(';', semi + 1);
        const std::string_view attr = value.substr(
            semi + 1, next == std::string_view::npos ? std::string_view::npos : next - semi - 1);
        if (ascii_iequals(trim_unicode_space(attr), "secure")) return true;
        semi = next;
    }
    return false;
}

std::string sse_event_preview(std::string_view data) {
    // Only the bytes up to the first line break or the cut are read: an event's data or type
    // may be hundreds of megabytes on one line, and its preview is made every frame it shows.
    std::size_t end = data.size();
    bool cut = false;
    std::size_t points = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c == '\n') {
            end = i;
            cut = true;
            break;
        }
        // Code points are counted by their lead bytes, so a cut never splits one.
        if ((c & 0xC0) == 0x80) continue;
        if (points == SSE_PREVIEW_CODE_POINTS) {
            end = i;
            cut = true;
            break;
        }
        ++points;
    }
    std::string out(data.substr(0, end));
    if (!out.empty() && out.back() == '\r') out.pop_back();
    if (cut) out += "…";
    return out;
}

}  // namespace tf
