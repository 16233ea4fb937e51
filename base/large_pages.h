// Large buffers (response bodies of many megabytes, their copies and indexes) ask the system
// for large pages. Each fresh page of memory costs a fault, and on virtual machines a fault
// is dear: a body of a gigabyte takes a quarter of a million faults in 4 KiB pages, against
// a few hundred in 2 MiB ones. Only advice: where the system has no large pages nothing
// changes.
#pragma once

#include <cstddef>

namespace tf {

// Buffers below this size are left as they are.
inline constexpr std::size_t LARGE_PAGES_MIN_BYTES = std::size_t(4) << 20;

// Advises large pages for the whole pages inside [data, data + bytes), memory that is
// reserved but not yet written; does nothing for fewer than LARGE_PAGES_MIN_BYTES.
void advise_large_pages(void* data, std::size_t bytes);

}  // namespace tf
