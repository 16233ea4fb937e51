/*
 * Hands out zero-filled memory by moving an offset through mmap'd blocks linked from newest to
 * oldest. alloc serves from the newest block and maps another when a request does not fit. reset
 * unmaps back to first_ and clears its used part, while release unmaps everything; both invalidate
 * pointers handed out before, except that first_ itself stays mapped after reset. alloc returns
 * nullptr until init has succeeded.
 */
#include "engine/ui/ui_arena.h"

#include <sys/mman.h>

namespace quarn {

FrameArena::Block* FrameArena::map_block(std::size_t min_payload) {
    std::size_t want = min_payload > min_block_ ? min_payload : min_block_;
    // Keeps the header and the rounding below from wrapping past SIZE_MAX.
    if (want > SIZE_MAX - sizeof(Block) - 4095) return nullptr;
    std::size_t bytes = (want + sizeof(Block) + 4095) & ~static_cast<std::size_t>(4095);
    // Fresh anonymous pages read as zero and cost nothing until touched.
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    Block* b = static_cast<Block*>(p);
    b->prev = nullptr;
    // The header is left out here, so each munmap adds sizeof(Block) back to get the mapped
    // length.
    b->size = bytes - sizeof(Block);
    b->used = 0;
    return b;
}

bool FrameArena::init(std::size_t min_block) {
    release();
    min_block_ = min_block < MIN_BLOCK ? MIN_BLOCK : min_block;
    first_ = map_block(0);
    current_ = first_;
    return first_ != nullptr;
}

void* FrameArena::alloc(std::size_t size, std::size_t align) {
    if (!current_) return nullptr;
    // The mask in fits works only for powers of two, so other alignments fall back to the default.
    if (align == 0 || (align & (align - 1)) != 0) align = alignof(std::max_align_t);
    if (size == 0) size = 1;
    auto fits = [&](Block* b, std::size_t* offset) {
        std::uintptr_t base = reinterpret_cast<std::uintptr_t>(payload(b));
        // Aligns the address, not the offset, since the payload starts right after the header.
        // With a 24-byte header and align 16, the first offset is 8.
        std::uintptr_t at =
            (base + b->used + align - 1) & ~(static_cast<std::uintptr_t>(align) - 1);
        std::size_t off = at - base;
        // Subtracting from b->size avoids the overflow that off + size could have.
        if (off > b->size || size > b->size - off) return false;
        *offset = off;
        return true;
    };
    std::size_t off = 0;
    if (!fits(current_, &off)) {
        if (size > SIZE_MAX - align) return nullptr;
        // The extra align bytes cover the worst padding in front of the allocation.
        Block* b = map_block(size + align);
        if (!b) return nullptr;
        b->prev = current_;
        current_ = b;
        if (!fits(current_, &off)) return nullptr;
    }
    current_->used = off + size;
    return payload(current_) + off;
}

std::string_view FrameArena::copy_string(std::string_view text) {
    // The extra byte is never written; arena memory is already zero, so it serves as the
    // terminator.
    char* p = alloc_array<char>(text.size() + 1);
    if (!p) return {};
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    return std::string_view(p, text.size());
}

void FrameArena::reset() {
    if (!first_) return;
    while (current_ != first_) {
        Block* prev = current_->prev;
        munmap(current_, current_->size + sizeof(Block));
        current_ = prev;
    }
    // Only the used prefix can hold non-zero bytes; the rest of the block was never touched.
    std::memset(payload(first_), 0, first_->used);
    first_->used = 0;
}

void FrameArena::release() {
    while (current_) {
        Block* prev = current_->prev;
        munmap(current_, current_->size + sizeof(Block));
        current_ = prev;
    }
    first_ = nullptr;
}

std::size_t FrameArena::block_count() const {
    std::size_t n = 0;
    for (Block* b = current_; b; b = b->prev) ++n;
    return n;
}

std::size_t FrameArena::bytes_used() const {
    std::size_t n = 0;
    for (Block* b = current_; b; b = b->prev) n += b->used;
    return n;
}

}  // namespace quarn
