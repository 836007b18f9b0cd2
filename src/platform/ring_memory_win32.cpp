#include "ring_memory.h"

#include <windows.h>

namespace orvella {
namespace os {

void* TakeRingMemory(size_t bytes) {
  // Committed at once: the system has promised the pages (charged to the
  // commit limit), and gives them zeroed at the first touch.
  return VirtualAlloc(0, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

bool MakeRingPresent(void* at, size_t bytes) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const size_t page = info.dwPageSize ? info.dwPageSize : 4096;
  volatile unsigned char* bytesAt = static_cast<unsigned char*>(at);
  for (size_t i = 0; i < bytes; i += page) bytesAt[i] = 0;
  if (bytes != 0) bytesAt[bytes - 1] = 0;
  return true;
}

void GiveBackRingMemory(void* memory, size_t) {
  if (memory) VirtualFree(memory, 0, MEM_RELEASE);
}

}  // namespace os
}  // namespace orvella
