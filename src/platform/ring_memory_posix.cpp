#include "ring_memory.h"

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

namespace orvella {
namespace os {

void* TakeRingMemory(size_t bytes) {
  // Anonymous pages of its own, not the heap's: given back to the system at
  // once at close, and zeroed by the system, not by a pass over the ring.
  void* memory = mmap(0, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? 0 : memory;
}

bool MakeRingPresent(void* at, size_t bytes) {
#ifdef __linux__
  // The kernel fills the range without a fault per page, and says when it
  // cannot (a touch would have the process killed instead).
  const int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, Linux 5.14
  if (madvise(at, bytes, kPopulateWrite) == 0) return true;
  if (errno != EINVAL) return false;  // EINVAL: a kernel without it
#endif
  const long page = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
  volatile unsigned char* bytesAt = static_cast<unsigned char*>(at);
  for (size_t i = 0; i < bytes; i += static_cast<size_t>(page)) bytesAt[i] = 0;
  if (bytes != 0) bytesAt[bytes - 1] = 0;
  return true;
}

void GiveBackRingMemory(void* memory, size_t bytes) {
  if (memory) munmap(memory, bytes);
}

}  // namespace os
}  // namespace orvella
