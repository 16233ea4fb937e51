/*
 * Replaces the global operator new and delete with versions over malloc and free that consult one
 * process-wide atomic limit, so a test can make large allocations fail without changing the code
 * that makes them.
 */
#include "tests/app/http/failing_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> g_limit{0};
}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TF_REPLACE_OPERATOR_NEW 0
#else
#define TF_REPLACE_OPERATOR_NEW 1
#endif

namespace tf::test {

bool allocation_failures_available() {
    return TF_REPLACE_OPERATOR_NEW != 0;
}

void fail_allocations_above(std::size_t bytes) {
    g_limit.store(bytes);
}

}  // namespace tf::test

#if TF_REPLACE_OPERATOR_NEW
void* operator new(std::size_t n) {
    const std::size_t limit = g_limit.load(std::memory_order_relaxed);
    if (limit != 0 && n > limit) throw std::bad_alloc();
    // malloc(0) may return null, which would look like exhaustion, so zero bytes are asked for as
    // one.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#endif
