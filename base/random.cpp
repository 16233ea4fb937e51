#include "base/random.h"

#include <sodium.h>

#include <cstdlib>
#include <mutex>

namespace tf {
namespace {
void ensure_sodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0) std::abort();  // no usable random source at all
    });
}
}  // namespace

std::uint64_t random_u64() {
    ensure_sodium();
    std::uint64_t v = 0;
    randombytes_buf(&v, sizeof v);
    return v;
}

std::int64_t random_row_id() { return static_cast<std::int64_t>(random_u64() >> 1); }

}  // namespace tf
