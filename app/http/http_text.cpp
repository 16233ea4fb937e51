#include "app/http/http_text.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace tf {

std::string byte_size_text(std::uint64_t bytes) {
    char out[32];
    if (bytes < 1024) {
        std::snprintf(out, sizeof out, "%llu B", static_cast<unsigned long long>(bytes));
        return out;
    }
    static constexpr const char* UNITS[] = {"KB", "MB", "GB", "TB"};
    double v = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (v >= 1024.0 && unit + 1 < std::size(UNITS)) {
        v /= 1024.0;
        ++unit;
    }
    std::snprintf(out, sizeof out, v >= 10.0 ? "%.1f %s" : "%.2f %s", v, UNITS[unit]);
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string unicode_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    unicode_lower_append(text, 0, text.size(), out);
    return out;
}

namespace {

// Eight ASCII bytes in lower case at once: 0x20 added to each byte from 'A' to 'Z'. Every
// byte of `w` is below 0x80.
std::uint64_t ascii_lower8(std::uint64_t w) {
    constexpr std::uint64_t ONES = 0x0101010101010101ull;
    const std::uint64_t above_a = w + (0x80 - 'A') * ONES;      // high bit: byte >= 'A'
    const std::uint64_t above_z = w + (0x80 - 'Z' - 1) * ONES;  // high bit: byte > 'Z'
    const std::uint64_t upper = (above_a & ~above_z) & (0x80 * ONES);
    return w | (upper >> 2);
}

}  // namespace

std::size_t unicode_lower_append(std::string_view text, std::size_t at, std::size_t budget,
                                 std::string& out) {
    const std::size_t stop =
        budget >= text.size() - std::min(at, text.size()) ? text.size() : at + budget;
    std::size_t i = at;
    while (i < stop) {
        // A run of ASCII is copied whole, then lowered in place eight bytes at a time.
        std::size_t j = i;
        while (j + 8 <= stop) {
            std::uint64_t w;
            std::memcpy(&w, text.data() + j, 8);
            if (w & 0x8080808080808080ull) break;
            j += 8;
        }
        while (j < stop && static_cast<unsigned char>(text[j]) < 0x80) ++j;
        if (j > i) {
            const std::size_t base = out.size();
            const std::size_t n = j - i;
            out.append(text.data() + i, n);
            char* p = out.data() + base;
            std::size_t k = 0;
            for (; k + 8 <= n; k += 8) {
                std::uint64_t w;
                std::memcpy(&w, p + k, 8);
                w = ascii_lower8(w);
                std::memcpy(p + k, &w, 8);
            }
            for (; k < n; ++k) {
                if (p[k] >= 'A' && p[k] <= 'Z') p[k] = static_cast<char>(p[k] - 'A' + 'a');
            }
            i = j;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        // The whole rest of the text is offered, as to a lowering of the whole text, so that
        // a code point that crosses `stop` is read whole.
        utf8proc_int32_t cp = 0;
        const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                        static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
        if (n <= 0) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        utf8proc_uint8_t buf[4];
        const auto w = utf8proc_encode_char(utf8proc_tolower(cp), buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(w));
        i += static_cast<std::size_t>(n);
    }
    return i;
}

}  // namespace tf
