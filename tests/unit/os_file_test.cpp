// The POSIX file operations on real files and devices: writes larger than
// one system call moves, and outputs that are no regular file.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "orvella.h"
#include "platform/os.h"
#include "support/test_support.h"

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
  const uint8_t header[8] = {'0', '0', 'd', 'b', 1, 0, 0, 0x80};
  for (uint32_t n : {0x7FFFF000u, 0x7FFFF001u, 0x80000000u}) {
    EXPECT_TRUE(orvella::os::Write(fd, buffer, n)) << n;
    EXPECT_TRUE(orvella::os::WriteChunk(fd, header, buffer, n)) << n;
  }
  close(fd);
  munmap(buffer, size);
}

// A FIFO that nobody reads: Open must come back at once, refusing it. A
// watchdog opens the reading end after a while so that a blocking Open
// fails the test instead of hanging it.
TEST(OsCreate, RefusesAFifoWithoutBlocking) {
  orvella_test::TempDir dir;
  const std::string fifo = dir.file("pipe.avi").string();
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  std::mutex m;
  std::condition_variable done;
  bool opened = false;
  std::atomic<bool> rescued(false);
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(m);
    if (done.wait_for(lock, std::chrono::seconds(20), [&] { return opened; })) return;
    rescued = true;
    int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (fd >= 0) close(fd);
  });
  Orvella::Param* param = CreateParam(Orvella::YUY2, false, 2, 2, false);
  IOrvella* writer = CreateOrvella();
  bool result = writer->Open(fifo.c_str(), *param);
  {
    std::lock_guard<std::mutex> lock(m);
    opened = true;
  }
  done.notify_one();
  watchdog.join();
  EXPECT_FALSE(result);
  EXPECT_FALSE(rescued) << "Open blocked until a reader came";
  writer->Release();
  param->Release();
}
#endif

}  // namespace
