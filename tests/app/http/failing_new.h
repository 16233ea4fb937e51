// Running out of memory on demand: while set, every allocation through operator new larger
// than the limit throws std::bad_alloc, from whichever thread makes it. The test program
// that links failing_new.cpp gets this operator new.
#pragma once

#include <cstddef>

namespace tf::test {

// Sanitizer runtimes bring their own operator new; there the replacement is left out and
// this is false.
bool allocation_failures_available();

// 0 lets every allocation through again.
void fail_allocations_above(std::size_t bytes);

}  // namespace tf::test
