// Signed integers written as text with an optional base prefix ("0b", "0o", "0d", "0z",
// "0x" for 2, 8, 10, 12, 16) and "_" separators. The pieces are shared; each reader keeps
// its own rule for where a sign, a prefix and a "_" may stand.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tf {

// 0-9 and then a-z or A-Z as 10-35; -1 for any other byte.
int integer_digit_value(char c);

// The base that "0" followed by `letter` names (2, 8, 10, 12 or 16), or 0 for none.
unsigned integer_prefix_base(char letter);

// Collects the digits of a magnitude and gives the signed 64-bit value; refuses anything
// beyond the range of std::int64_t (INT64_MIN only with the minus sign).
class IntegerAccumulator {
public:
    explicit IntegerAccumulator(unsigned base) : base_(base) {}
    // False when `c` is not a digit of the base.
    bool push(char c);
    bool any_digit() const { return any_digit_; }
    // nullopt without digits or out of range.
    std::optional<std::int64_t> value(bool negative) const;

private:
    unsigned base_;
    unsigned __int128 magnitude_ = 0;
    bool any_digit_ = false;
    bool overflow_ = false;
};

// The cookie editor's Expires number: an optional "+" or "-" (only in a text longer than one
// character); a base prefix only when at least three characters remain from it; then digits
// of the base with "_" ignored anywhere among them. Nothing when any other byte appears, when
// no digit does ("_", "-_", "0x_"), or when the value is outside std::int64_t.
std::optional<std::int64_t> parse_expires_integer(std::string_view text);

}  // namespace tf
