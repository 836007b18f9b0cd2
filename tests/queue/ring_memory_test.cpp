// The queue's ring on POSIX: every page present when orvella_open returns,
// given back when orvella_close returns, and an open that says so (before
// the file exists) when the system will not give the memory.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "orvella_c.h"
#include "support/test_support.h"

namespace queue_test {
namespace {

namespace fs = std::filesystem;

// This process's resident or mapped bytes (/proc/self/statm's field).
uint64_t Statm(int field) {
  FILE* f = fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long v[2] = {0, 0};
  const int n = fscanf(f, "%llu %llu", &v[0], &v[1]);
  fclose(f);
  return n == 2 ? v[field] * uint64_t(sysconf(_SC_PAGESIZE)) : 0;
}
uint64_t Resident() { return Statm(1); }
uint64_t Mapped() { return Statm(0); }

struct Host {
  orvella_desc* desc = nullptr;
  orvella_writer* writer = nullptr;
  Host() {
    orvella_desc_create(&desc, 1);
    orvella_desc_set_video(desc, ORVELLA_FOURCC('M', 'J', 'P', 'G'), 64, 48, 24, 25, 1, 0, 0, 0);
    orvella_writer_create(&writer);
  }
  ~Host() {
    orvella_writer_release(writer);
    orvella_desc_release(desc);
  }
};

const uint64_t kMiB = 1u << 20;

TEST(QueueRingMemory, PresentAtOpenGivenBackAtClose) {
  if (Resident() == 0) GTEST_SKIP() << "no /proc/self/statm";
  orvella_test::TempDir dir;
  Host host;
  const uint64_t ring = 64 * kMiB;
  ASSERT_EQ(ORVELLA_OK, orvella_set_queue(host.writer, ring, ORVELLA_QUEUE_WAIT));
  const uint64_t before = Resident();
  ASSERT_EQ(ORVELLA_OK, orvella_open(host.writer, dir.file("a.avi").string().c_str(), host.desc));
  // Not one write yet: the pages are there because the open took them.
  EXPECT_GE(Resident(), before + ring - 4 * kMiB);
  unsigned char chunk[64] = {1};
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(ORVELLA_OK, orvella_write(host.writer, 0, chunk, sizeof chunk, 0));
  ASSERT_EQ(ORVELLA_OK, orvella_close(host.writer));
  EXPECT_LT(Resident(), before + 16 * kMiB);
  // The writer opens again with its queue: a new ring, again all there.
  ASSERT_EQ(ORVELLA_OK, orvella_open(host.writer, dir.file("b.avi").string().c_str(), host.desc));
  EXPECT_GE(Resident(), before + ring - 4 * kMiB);
  ASSERT_EQ(ORVELLA_OK, orvella_close(host.writer));
  EXPECT_LT(Resident(), before + 16 * kMiB);
}

// In a child whose address space is capped just above what it holds: a
// queue larger than the cap fails the open, no file is made, and a queue
// that fits works on the same writer.
TEST(QueueRingMemory, RefusedMemoryFailsTheOpenBeforeTheFile) {
  if (Mapped() == 0) GTEST_SKIP() << "no /proc/self/statm";
  orvella_test::TempDir dir;
  const std::string refused = dir.file("refused.avi").string();
  const std::string taken = dir.file("taken.avi").string();
  fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Host host;
    struct rlimit cap;
    cap.rlim_cur = cap.rlim_max = Mapped() + 96 * kMiB;
    if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(10);
    if (orvella_set_queue(host.writer, 256 * kMiB, ORVELLA_QUEUE_WAIT) != ORVELLA_OK) _exit(11);
    if (orvella_open(host.writer, refused.c_str(), host.desc) != ORVELLA_ERR_OPEN) _exit(12);
    if (strstr(orvella_writer_message(host.writer), "no memory for the queue") == nullptr) _exit(13);
    if (access(refused.c_str(), F_OK) == 0) _exit(14);
    if (orvella_set_queue(host.writer, 8 * kMiB, ORVELLA_QUEUE_WAIT) != ORVELLA_OK) _exit(15);
    if (orvella_open(host.writer, taken.c_str(), host.desc) != ORVELLA_OK) _exit(16);
    unsigned char chunk[64] = {1};
    for (int i = 0; i < 1000; ++i)
      if (orvella_write(host.writer, 0, chunk, sizeof chunk, 0) != ORVELLA_OK) _exit(17);
    if (orvella_close(host.writer) != ORVELLA_OK) _exit(18);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "the child died";
  EXPECT_EQ(0, WEXITSTATUS(status)) << "the child's step that failed (10-18)";
  EXPECT_FALSE(fs::exists(refused));
  EXPECT_TRUE(fs::exists(taken));
}

}  // namespace
}  // namespace queue_test
