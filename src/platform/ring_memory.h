// The queue's ring: memory of the size asked, every page of it present
// before the first write, so that a write never waits for the system to
// find a page, and given back whole at close.
#ifndef ORVELLA_PLATFORM_RING_MEMORY_H
#define ORVELLA_PLATFORM_RING_MEMORY_H

#include <stddef.h>

namespace orvella {
namespace os {

// bytes of zeroed, writable memory of this process's own, not yet present
// (MakeRingPresent makes it so). Null when the system refuses it.
void* TakeRingMemory(size_t bytes);
// Makes every page of [at, at + bytes) present now. Parts of one ring may be
// made present by several threads at once. False when the system could not
// give the pages (the ring is then given back, not used).
bool MakeRingPresent(void* at, size_t bytes);
// Gives back what TakeRingMemory took (memory, size as taken).
void GiveBackRingMemory(void* memory, size_t bytes);

}  // namespace os
}  // namespace orvella

#endif
