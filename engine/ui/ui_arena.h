// A growing arena for per-frame UI memory: blocks of at least 16 MiB of anonymous virtual
// memory, zero-filled, released wholesale. Only trivially destructible types live here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>

namespace quarn {

class FrameArena {
public:
    static constexpr std::size_t MIN_BLOCK = 16u * 1024u * 1024u;

    FrameArena() = default;
    FrameArena(const FrameArena&) = delete;
    FrameArena& operator=(const FrameArena&) = delete;
    ~FrameArena() { release(); }

    // Maps the first block. False when the memory cannot be reserved.
    bool init(std::size_t min_block = MIN_BLOCK);
    bool valid() const { return first_ != nullptr; }

    // Zero-filled memory, or nullptr when no further block can be mapped.
    void* alloc(std::size_t size, std::size_t align = alignof(std::max_align_t));

    template <typename T>
    T* alloc_array(std::size_t count) {
        static_assert(std::is_trivially_destructible_v<T>, "frame arena holds trivial types only");
        if (count > SIZE_MAX / sizeof(T)) return nullptr;
        void* p = alloc(sizeof(T) * count, alignof(T));
        return p ? static_cast<T*>(p) : nullptr;
    }
    template <typename T>
    T* alloc_one() {
        return alloc_array<T>(1);
    }
    // A copy of the text (NUL-terminated) in the arena; empty when it cannot be allocated.
    std::string_view copy_string(std::string_view text);

    // Releases every block but the first and zero-fills what was used of the first.
    void reset();
    // Releases every block.
    void release();

    std::size_t block_count() const;
    std::size_t bytes_used() const;

private:
    struct Block {
        Block* prev;
        std::size_t size;  // usable bytes after the header
        std::size_t used;
    };
    Block* map_block(std::size_t min_payload);
    static unsigned char* payload(Block* b) { return reinterpret_cast<unsigned char*>(b + 1); }

    Block* first_ = nullptr;
    Block* current_ = nullptr;
    std::size_t min_block_ = MIN_BLOCK;
};

}  // namespace quarn
