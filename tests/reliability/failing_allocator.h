// This binary's global allocation functions: while armed, they count the
// allocations and make the chosen one fail (the throwing forms throw
// std::bad_alloc, the nothrow forms return null). They also keep the number
// of blocks not yet freed, armed or not.
#ifndef ORVELLA_TESTS_RELIABILITY_FAILING_ALLOCATOR_H
#define ORVELLA_TESTS_RELIABILITY_FAILING_ALLOCATOR_H

#include <stdint.h>

namespace failing_allocator {

// Starts counting from 1; allocation number failAt fails (0: none does).
void Arm(uint64_t failAt);
void Disarm();
// Allocations counted since Arm, the failed one included.
uint64_t Counted();
bool Fired();
int64_t LiveBlocks();

}  // namespace failing_allocator

#endif
