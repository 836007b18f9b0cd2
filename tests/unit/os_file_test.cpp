// The POSIX file operations on real files and devices: writes larger than
// one system call moves.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "platform/os.h"

namespace {

#if defined(_WIN32)
TEST(OsWrite, MovesMoreThanOneSystemCallTakes) { GTEST_SKIP() << "Linux only"; }
#else
// Linux moves at most 0x7FFFF000 bytes per write(), whatever the file: a
// larger chunk must go out in several calls. /dev/null takes every byte
// without reading it, so the buffer is address space only.
TEST(OsWrite, MovesMoreThanOneSystemCallTakes) {
  const size_t size = 0x80000000u;
  void* buffer = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(MAP_FAILED, buffer);
  int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (uint32_t n : {0x7FFFF000u, 0x7FFFF001u, 0x80000000u}) {
    EXPECT_TRUE(orvella::os::Write(fd, buffer, n)) << n;
  }
  close(fd);
  munmap(buffer, size);
}
#endif

}  // namespace
