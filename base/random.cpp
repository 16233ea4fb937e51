/*
 * Draws random numbers from libsodium, initialising it once per process before the first draw.
 */
#include "base/random.h"

#include <sodium.h>

#include <mutex>

#include "base/log.h"

namespace tf {
namespace {
void ensure_sodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        // sodium_init returns 1 when the library was already initialised, which is fine here.
        TF_ENSURE(sodium_init() >= 0);  // no usable random source at all
    });
}
}  // namespace

std::uint64_t random_u64() {
    ensure_sodium();
    std::uint64_t v = 0;
    randombytes_buf(&v, sizeof v);
    return v;
}

std::int64_t random_row_id() {
    return static_cast<std::int64_t>(random_u64() >> 1);
}

}  // namespace tf
