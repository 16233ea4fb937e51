// 128-bit identifiers of workspaces, collections, requests and environments: a 48-bit
// Unix millisecond timestamp, then 80 random bits, monotonic within one millisecond;
// written as 26 characters of Crockford base 32. The zero value names no record.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tf {

struct Ulid {
    unsigned __int128 value = 0;

    constexpr Ulid() = default;
    constexpr explicit Ulid(unsigned __int128 v) : value(v) {}
    constexpr bool is_zero() const { return value == 0; }
    constexpr explicit operator bool() const { return value != 0; }
    friend constexpr bool operator==(Ulid a, Ulid b) = default;
    friend constexpr auto operator<=>(Ulid a, Ulid b) { return a.value <=> b.value; }
};

Ulid ulid_generate();
std::string ulid_encode(Ulid id);
// The zero Ulid when `text` is not exactly 26 upper-case Crockford characters starting '0'..'7'.
Ulid ulid_decode(std::string_view text);

// Generator state, exposed so tests can set up the carry cases.
void ulid_debug_set_state(std::uint64_t last_ms, std::uint16_t last_high, std::uint64_t last_low);

}  // namespace tf

template <>
struct std::hash<tf::Ulid> {
    std::size_t operator()(tf::Ulid id) const noexcept {
        auto lo = static_cast<std::uint64_t>(id.value);
        auto hi = static_cast<std::uint64_t>(id.value >> 64);
        return std::hash<std::uint64_t>{}(lo ^ (hi * 0x9E3779B97F4A7C15ull));
    }
};
