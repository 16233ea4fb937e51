// Process-wide random numbers from libsodium's ChaCha20-based generator.
#pragma once

#include <cstdint>

namespace tf {

std::uint64_t random_u64();
// A random 63-bit number (top bit cleared): row identifiers are never negative.
std::int64_t random_row_id();

}  // namespace tf
