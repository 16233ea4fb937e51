/*
 * Turns digit text into signed 64-bit values. parse_expires_integer strips sign and prefix and
 * feeds the rest to an IntegerAccumulator, which gathers an unsigned magnitude and applies the
 * sign only in value().
 */
#include "base/integer_text.h"

namespace tf {

int integer_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return -1;
}

unsigned integer_prefix_base(char letter) {
    // Lower case only: "0X10" names no base, stays decimal and fails at the "X".
    switch (letter) {
        case 'b':
            return 2;
        case 'o':
            return 8;
        case 'd':
            return 10;
        case 'z':
            return 12;
        case 'x':
            return 16;
        default:
            return 0;
    }
}

bool IntegerAccumulator::push(char c) {
    const int d = integer_digit_value(c);
    if (d < 0 || static_cast<unsigned>(d) >= base_) return false;
    any_digit_ = true;
    // After an overflow digits are still checked but no longer added, so a bad byte is refused and
    // the magnitude cannot wrap.
    if (overflow_) return true;
    magnitude_ = magnitude_ * base_ + static_cast<unsigned>(d);
    // 2^63 is the largest magnitude any sign allows; stopping there keeps the product small.
    if (magnitude_ > (static_cast<unsigned __int128>(1) << 63)) overflow_ = true;
    return true;
}

std::optional<std::int64_t> IntegerAccumulator::value(bool negative) const {
    if (!any_digit_ || overflow_) return std::nullopt;
    // Negated in 128 bits because 2^63 has no positive 64-bit form; it becomes INT64_MIN.
    if (negative) return static_cast<std::int64_t>(-static_cast<__int128>(magnitude_));
    if (magnitude_ > static_cast<unsigned __int128>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(magnitude_);
}

std::optional<std::int64_t> parse_expires_integer(std::string_view s) {
    bool negative = false;
    if (s.size() > 1 && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    unsigned base = 10;
    // Counted after the sign: "-0x1" gives -1, while "0b" stays decimal and fails at the "b".
    if (s.size() >= 3 && s[0] == '0') {
        if (const unsigned named = integer_prefix_base(s[1])) {
            base = named;
            s.remove_prefix(2);
        }
    }
    IntegerAccumulator acc(base);
    for (const char c : s) {
        if (c == '_') continue;
        if (!acc.push(c)) return std::nullopt;
    }
    return acc.value(negative);
}

}  // namespace tf
