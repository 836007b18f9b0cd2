/*
 * Routes the global new and delete operators through one counting pair, Allocate and Free. A test
 * calls Arm, runs the code it examines, calls Disarm and then reads the counters. These are plain
 * globals without a lock, so allocations must not run on several threads at once.
 */
#include "failing_allocator.h"

#include <stdlib.h>

#include <new>

namespace failing_allocator {
namespace {
bool g_armed = false;
bool g_fired = false;
uint64_t g_failAt = 0;
uint64_t g_counted = 0;
int64_t g_live = 0;

void* Allocate(size_t size) {
  // Disarmed requests leave g_counted alone, so Counted still holds its total after Disarm. With
  // failAt 3 the third request fails and the fourth reaches malloc again.
  if (g_armed && ++g_counted == g_failAt) {
    g_fired = true;
    return nullptr;
  }
  // malloc(0) may return null, which operator new would report as a failure.
  void* block = malloc(size ? size : 1);
  if (block) ++g_live;
  return block;
}

void Free(void* block) {
  if (!block) return;
  --g_live;
  free(block);
}
}  // namespace

void Arm(uint64_t failAt) {
  g_failAt = failAt;
  g_counted = 0;
  g_fired = false;
  g_armed = true;
}
void Disarm() { g_armed = false; }
uint64_t Counted() { return g_counted; }
bool Fired() { return g_fired; }
int64_t LiveBlocks() { return g_live; }

}  // namespace failing_allocator

using failing_allocator::Allocate;
using failing_allocator::Free;

void* operator new(size_t size) {
  void* block = Allocate(size);
  if (!block) throw std::bad_alloc();
  return block;
}
void* operator new[](size_t size) {
  void* block = Allocate(size);
  if (!block) throw std::bad_alloc();
  return block;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, size_t) noexcept { Free(block); }
void operator delete[](void* block, size_t) noexcept { Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }
