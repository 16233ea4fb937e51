// Upper bounds of the memory that containers really hold: their spare room and the
// allocator's own bytes, not only their elements. A limit that counts sizes alone lets many
// small texts or a long list hold far more than it says.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace tf {

// What the allocator takes for a block of `bytes`: glibc's heap rounds a block with its
// 8-byte header up to 16 bytes, at least 32; a large block is mapped in whole pages.
constexpr std::uint64_t allocation_bytes(std::uint64_t bytes) {
    constexpr std::uint64_t MAPPED_FROM = std::uint64_t(128) << 10;
    if (bytes + 8 >= MAPPED_FROM) return (bytes + 16 + 4095) / 4096 * 4096;
    return std::max<std::uint64_t>(32, (bytes + 8 + 15) / 16 * 16);
}

// The heap a text holds beside its own object: none while it fits in the object, else its
// whole capacity (the spare room too) and the closing NUL, as the allocator counts them.
inline std::uint64_t text_heap_bytes(const std::string& s) {
    const char* object = reinterpret_cast<const char*>(&s);
    if (s.data() >= object && s.data() < object + sizeof s) return 0;
    return allocation_bytes(std::uint64_t(s.capacity()) + 1);
}

// The most a std::deque of `count` elements of type T holds (libstdc++): its elements in
// blocks of 512 bytes (one element per block when larger), both end blocks possibly almost
// empty, and the map of block pointers, which grows to twice what it needs.
template <typename T>
constexpr std::uint64_t deque_bytes(std::uint64_t count) {
    constexpr std::uint64_t per_block = sizeof(T) < 512 ? 512 / sizeof(T) : 1;
    const std::uint64_t blocks = count / per_block + 2;
    return blocks * allocation_bytes(per_block * sizeof(T)) +
           allocation_bytes(2 * (blocks + 2) * sizeof(T*)) + sizeof(std::deque<T>);
}

}  // namespace tf
