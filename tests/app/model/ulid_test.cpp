/*
 * Checks 128-bit ids in two ways: their 26-character text form, and the order and uniqueness of
 * generated ones. The text tests pair encoding with decoding and take the zero id as the sign of a
 * refused text. The generator tests read an id as milliseconds in the top 48 bits above an 80-bit
 * tail. One of them plants the generator's state, so it has to cope with the clock moving between
 * two calls.
 */
#include "app/model/ulid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace tf {
namespace {

constexpr unsigned __int128 ALL = ~static_cast<unsigned __int128>(0);

TEST(Ulid, ZeroRoundTrip) {
    EXPECT_EQ(ulid_encode(Ulid{}), "00000000000000000000000000");
    EXPECT_TRUE(ulid_decode("00000000000000000000000000").is_zero());
}

TEST(Ulid, LargestValue) {
    // 26 characters of 5 bits hold 130 bits, two more than the value, so the first character
    // carries only 3 bits and stops at '7'; the other 25 reach 'Z', which is 31.
    EXPECT_EQ(ulid_encode(Ulid{ALL}), "7ZZZZZZZZZZZZZZZZZZZZZZZZZ");
    EXPECT_EQ(ulid_decode("7ZZZZZZZZZZZZZZZZZZZZZZZZZ"), Ulid{ALL});
}

TEST(Ulid, EncodeDecodeRoundTrip) {
    for (int i = 0; i < 1000; ++i) {
        Ulid id = ulid_generate();
        std::string text = ulid_encode(id);
        ASSERT_EQ(text.size(), 26u);
        EXPECT_EQ(ulid_decode(text), id) << text;
    }
    Ulid odd{(static_cast<unsigned __int128>(0x0123456789ABCDEFull) << 64) | 0xFEDCBA9876543210ull};
    EXPECT_EQ(ulid_decode(ulid_encode(odd)), odd);
}

TEST(Ulid, StrictDecodeRefusals) {
    const char* bad[] = {
        "0000000000000000000000000",    // 25 characters
        "000000000000000000000000000",  // 27 characters
        "01arz3ndektsv4rrffq69g5fav",   // lower case
        "01ARZ3NDEKTSV4RRFFQ69G5FAI",   // I
        "01ARZ3NDEKTSV4RRFFQ69G5FAL",   // L
        "01ARZ3NDEKTSV4RRFFQ69G5FAO",   // O
        "01ARZ3NDEKTSV4RRFFQ69G5FAU",   // U
        "81ARZ3NDEKTSV4RRFFQ69G5FAV",   // first character above '7'
        "Z1ARZ3NDEKTSV4RRFFQ69G5FAV",
        "01ARZ3NDEKTSV4RRFFQ69G5FA ",  // blank
        "01ARZ3NDEKTSV4RRFFQ69G5FA[",  // just past 'Z' in the table
        "",
    };
    for (const char* t : bad) EXPECT_TRUE(ulid_decode(t).is_zero()) << t;
    // A decoder that refused everything would pass the loop above, so one well-formed text has to
    // give a nonzero id.
    EXPECT_FALSE(ulid_decode("01ARZ3NDEKTSV4RRFFQ69G5FAV").is_zero());
}

TEST(Ulid, TimestampInTopBits) {
    Ulid id = ulid_generate();
    auto ms = static_cast<std::uint64_t>(id.value >> 80);
    auto now = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
    EXPECT_LE(ms, now);
    EXPECT_GT(ms + 5000, now);
}

TEST(Ulid, SameMillisecondIncrementsWithCarry) {
    // Force the generator into the current millisecond with an all-ones low part.
    for (int attempt = 0; attempt < 100; ++attempt) {
        Ulid first = ulid_generate();
        auto ms = static_cast<std::uint64_t>(first.value >> 80);
        // The tail becomes 0x1234 followed by 64 ones, so adding one clears the low 64 bits and
        // carries into the 16 above them, giving 0x1235 and 0.
        ulid_debug_set_state(ms, 0x1234, ~0ull);
        Ulid next = ulid_generate();
        if (static_cast<std::uint64_t>(next.value >> 80) != ms) continue;  // clock moved on
        EXPECT_EQ(static_cast<std::uint64_t>(next.value), 0u);
        EXPECT_EQ(static_cast<std::uint16_t>(next.value >> 64), 0x1235);
        Ulid after = ulid_generate();
        if (static_cast<std::uint64_t>(after.value >> 80) == ms) {
            EXPECT_EQ(after.value, next.value + 1);
        }
        return;
    }
    FAIL() << "clock never stayed within one millisecond";
}

TEST(Ulid, UniqueAndMonotonicPerThreadAcrossThreads) {
    constexpr int THREADS = 8, PER = 20000;
    std::vector<std::vector<Ulid>> got(THREADS);
    std::vector<std::thread> ts;
    for (int t = 0; t < THREADS; ++t) {
        // The index is captured by value because the loop goes on changing it. Each thread fills
        // only its own vector, so got needs no lock.
        ts.emplace_back([&, t] {
            got[t].reserve(PER);
            for (int i = 0; i < PER; ++i) got[t].push_back(ulid_generate());
        });
    }
    for (auto& t : ts) t.join();
    std::vector<Ulid> all;
    for (auto& v : got) {
        // Within one thread, ids of the same millisecond strictly increase.
        for (std::size_t i = 1; i < v.size(); ++i) {
            if ((v[i].value >> 80) == (v[i - 1].value >> 80)) {
                EXPECT_GT(v[i], v[i - 1]);
            }
        }
        all.insert(all.end(), v.begin(), v.end());
    }
    std::sort(all.begin(), all.end());
    // Sorting puts equal ids side by side, so comparing neighbours finds a duplicate among all
    // 160000, whichever threads made them.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

}  // namespace
}  // namespace tf
