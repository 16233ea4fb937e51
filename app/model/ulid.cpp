#include "app/model/ulid.h"

#include <chrono>
#include <mutex>

#include "base/random.h"

namespace tf {
namespace {

constexpr char ALPHABET[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

std::mutex ulid_lock;
std::uint64_t last_ms = 0;     // guarded by ulid_lock
std::uint64_t last_low = 0;    // guarded by ulid_lock
std::uint16_t last_high = 0;   // guarded by ulid_lock

// Byte minus '0' -> digit value, or -1. Upper case only; I, L, O and U are absent.
constexpr auto make_decode_table() {
    struct Table { signed char v[43]; } t{};
    for (auto& x : t.v) x = -1;
    for (int i = 0; i < 32; ++i) t.v[ALPHABET[i] - '0'] = static_cast<signed char>(i);
    return t;
}
constexpr auto DECODE = make_decode_table();

}  // namespace

Ulid ulid_generate() {
    std::uint64_t ms, low;
    std::uint16_t high;
    {
        std::lock_guard lock(ulid_lock);
        // The clock is read under the lock: read before it, a thread holding an older
        // millisecond could restart the random part behind one already handed out.
        auto now = std::chrono::system_clock::now().time_since_epoch();
        ms = static_cast<std::uint64_t>(
                 std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) &
             ((std::uint64_t{1} << 48) - 1);
        if (ms == last_ms) {
            ++last_low;
            if (last_low == 0) ++last_high;  // carry into the high 16 bits, nothing beyond
        } else {
            last_ms = ms;
            last_high = static_cast<std::uint16_t>(random_u64());
            last_low = random_u64();
        }
        low = last_low;
        high = last_high;
    }
    return Ulid{(static_cast<unsigned __int128>(ms) << 80) |
                (static_cast<unsigned __int128>(high) << 64) | low};
}

std::string ulid_encode(Ulid id) {
    std::string out(26, '0');
    for (int i = 0; i < 26; ++i) {
        out[i] = ALPHABET[static_cast<unsigned>(id.value >> (125 - 5 * i)) & 31];
    }
    return out;
}

Ulid ulid_decode(std::string_view text) {
    if (text.size() != 26) return Ulid{};
    if (text[0] < '0' || text[0] > '7') return Ulid{};
    unsigned __int128 value = 0;
    for (char c : text) {
        int idx = static_cast<unsigned char>(c) - '0';
        if (idx < 0 || idx >= 43 || DECODE.v[idx] < 0) return Ulid{};
        value = value * 32 + static_cast<unsigned>(DECODE.v[idx]);
    }
    return Ulid{value};
}

void ulid_debug_set_state(std::uint64_t ms, std::uint16_t high, std::uint64_t low) {
    std::lock_guard lock(ulid_lock);
    last_ms = ms;
    last_high = high;
    last_low = low;
}

}  // namespace tf
