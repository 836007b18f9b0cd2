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

#include "base/capture_lock.h"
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

// The capture lock that the Windows build under Wine sees too: a record
// lock of one byte far past the end, held from open to close, which a
// repair asks for and a second writer must get before it empties the file.
// A Wine process's LockFileEx is such a lock of another process; a lock
// of this test's own description stands in for it.
TEST(OsCaptureLock, AWriterHoldsTheRecordLockThatRepairsAndWritersAsk) {
  namespace fs = std::filesystem;
  orvella_test::TempDir dir;
  fs::path file = dir.file("live.avi");
  auto lockByte = [](int fd, short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(orvella::os::kCaptureLockOffset);
    lock.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
  };
  Orvella::Param* param = CreateParam(Orvella::YUY2, false, 2, 2, false);
  IOrvella* writer = CreateOrvella();
  ASSERT_TRUE(writer->Open(file.wstring().c_str(), *param));
  uint8_t frame[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(0u, writer->Write(frame, 8, 0));
  int probe = open(file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  EXPECT_FALSE(lockByte(probe, F_RDLCK)) << "the live capture does not hold the lock";
  EXPECT_TRUE(writer->Close());
  EXPECT_TRUE(lockByte(probe, F_WRLCK)) << "Close kept the lock";

  // Held by another (a Wine writer): the repair, the check and a writer of
  // this build are refused, and the file keeps its contents.
  uintmax_t size = fs::file_size(file);
  for (bool writable : {true, false}) {
    orvella::os::FileHandle h = orvella::os::OpenExistingFile(file.wstring().c_str(), writable);
    EXPECT_EQ(orvella::os::kInvalidFile, h) << (writable ? "repair" : "check");
    if (h != orvella::os::kInvalidFile) orvella::os::Close(h);
  }
  EXPECT_FALSE(writer->Open(file.wstring().c_str(), *param));
  EXPECT_EQ(size, fs::file_size(file));
  close(probe);
  orvella::os::FileHandle h = orvella::os::OpenExistingFile(file.wstring().c_str(), true);
  EXPECT_NE(orvella::os::kInvalidFile, h) << "the lock outlived its holder";
  if (h != orvella::os::kInvalidFile) orvella::os::Close(h);
  writer->Release();
  param->Release();
}
#endif

}  // namespace
