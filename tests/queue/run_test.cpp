// Runs of chunks in one system call (writev; on Windows one WriteFile for
// the chunks gathered in the staging buffer): the writer's thread, held back
// at its first write so that the queue fills, writes many chunks per system
// call, and a write that stops at any byte (a short write, then one failure,
// then the volume takes writes again) leaves exactly the file, the statuses
// and the counts that the unqueued writer leaves, which writes chunk by
// chunk. The seam replaces only writev (WriteFile); the byte where it stops
// counts every byte that goes through it, so it is the same byte of the
// same write in both runs.
#include <errno.h>
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/uio.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "capi_files.h"
#include "compressed_capture.h"
#include "platform/os_raw_write.h"
#include "queue_host.h"
#include "support/test_support.h"

namespace queue_test {
namespace {

using capi_test::Chunk;

std::atomic<uint64_t> g_moved{0};
std::atomic<uint64_t> g_calls{0};
std::atomic<bool> g_failed{false};
std::atomic<bool> g_held{false};
uint64_t g_stopAt = UINT64_MAX;
std::thread::id g_host;

// The first write of another thread (the queue's) waits, so that the host
// queues its whole plan meanwhile.
void HoldQueueThread() {
  if (std::this_thread::get_id() != g_host && !g_held.exchange(true))
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

#if defined(_WIN32)
bool StoppingWrite(orvella::os::FileHandle file, const void* data, uint32_t size,
                   uint32_t* written) {
  HoldQueueThread();
  g_calls.fetch_add(1);
  *written = 0;
  const uint64_t moved = g_moved.load();
  if (!g_failed.load() && moved + size > g_stopAt) {
    if (moved >= g_stopAt) {
      g_failed.store(true);
      return false;
    }
    size = static_cast<uint32_t>(g_stopAt - moved);  // short, then the next call fails
  }
  DWORD done = 0;
  const bool ok = WriteFile(reinterpret_cast<HANDLE>(file), data, size, &done, NULL) != 0;
  g_moved.fetch_add(done);
  *written = done;
  return ok;
}
#define STOPPING_WRITE StoppingWrite
#else
ssize_t StoppingWritev(int fd, const struct iovec* parts, int count) {
  HoldQueueThread();
  g_calls.fetch_add(1);
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += parts[i].iov_len;
  const uint64_t moved = g_moved.load();
  if (!g_failed.load() && moved + total > g_stopAt) {
    if (moved < g_stopAt) {
      // Short: up to the byte, then the next call fails.
      std::vector<struct iovec> cut(parts, parts + count);
      size_t left = static_cast<size_t>(g_stopAt - moved);
      int n = 0;
      for (; n < count && left > 0; ++n) {
        cut[n].iov_len = std::min(cut[n].iov_len, left);
        left -= cut[n].iov_len;
      }
      ssize_t w = writev(fd, cut.data(), n);
      if (w > 0) g_moved.fetch_add(static_cast<uint64_t>(w));
      return w;
    }
    g_failed.store(true);
    errno = EIO;
    return -1;
  }
  ssize_t w = writev(fd, parts, count);
  if (w > 0) g_moved.fetch_add(static_cast<uint64_t>(w));
  return w;
}
#define STOPPING_WRITE StoppingWritev
#endif

// The compressed capture's steps (odd sizes, delta frames, dropped frames,
// two or three streams) many times over.
std::vector<Chunk> Plan(bool openDml) {
  std::vector<Chunk> plan;
  while (plan.size() < 3000)
    for (const reliability::CompressedStep& s : reliability::CompressedSteps(openDml))
      plan.push_back(s.size ? Chunk{s.stream, s.size, s.flags, 0} : Chunk{s.stream, 0, 0, 1});
  return plan;
}

HostRun Stopped(const fs::path& file, bool openDml, const Queue& q, uint64_t stopAt) {
  orvella_desc* d = nullptr;
  EXPECT_EQ(ORVELLA_OK, reliability::MakeCompressedDesc(openDml, &d));
  g_moved = 0;
  g_calls = 0;
  g_failed = false;
  g_held = false;
  g_stopAt = stopAt;
  g_host = std::this_thread::get_id();
  orvella::os::ReplaceRawWrite(STOPPING_WRITE);
  HostRun run = RunPlan(file, d, Plan(openDml), q);
  orvella::os::ReplaceRawWrite(nullptr);
  orvella_desc_release(d);
  return run;
}

bool Failed(int status) { return status != ORVELLA_OK && !ORVELLA_IS_WARNING(status); }

void Sweep(bool openDml) {
  orvella_test::TempDir dir;
  const fs::path direct = dir.file("direct.avi"), queued = dir.file("queued.avi");
  const Queue q{8u << 20, ORVELLA_QUEUE_WAIT, false};
  const size_t chunks = Plan(openDml).size();

  HostRun whole = Stopped(queued, openDml, q, UINT64_MAX);
  const uint64_t total = g_moved.load(), calls = g_calls.load();
  HostRun plain = Stopped(direct, openDml, Queue{}, UINT64_MAX);
  ASSERT_TRUE(whole.bytes == plain.bytes) << FirstDifference(whole.bytes, plain.bytes);
  printf("[ figures  ] %zu chunks: %llu write calls queued, %llu unqueued\n", chunks,
         static_cast<unsigned long long>(calls), static_cast<unsigned long long>(g_calls.load()));
  EXPECT_LT(calls * 4, chunks) << "the queue's thread wrote no runs";

  // Stops at bytes spread over the whole file, at every offset of a chunk
  // in turn (header, data, pad byte).
  for (uint64_t k = 1; k < 70; ++k) {
    const uint64_t stopAt = total * k / 70 + k % 11;
    SCOPED_TRACE("stop at byte " + std::to_string(stopAt));
    HostRun u = Stopped(direct, openDml, Queue{}, stopAt);
    HostRun r = Stopped(queued, openDml, q, stopAt);
    ASSERT_EQ(u.openStatus, r.openStatus);
    if (u.openStatus != ORVELLA_OK) continue;
    EXPECT_TRUE(u.bytes == r.bytes) << "first difference at " << FirstDifference(u.bytes, r.bytes);
    bool directError = Failed(u.closeStatus), queuedError = !r.errors.empty() || Failed(r.closeStatus);
    for (int s : u.statuses) directError |= Failed(s);
    EXPECT_EQ(directError, queuedError);
    // The queued host hears of the failure late (at close when the whole
    // plan was queued first), but Close fails alike.
    EXPECT_EQ(u.closeStatus == ORVELLA_ERR_CLOSE, r.closeStatus == ORVELLA_ERR_CLOSE) << r.message;
    EXPECT_EQ(u.progress.chunks_in_file, r.progress.chunks_in_file);
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(u.progress.chunks[s], r.progress.chunks[s]);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(QueuedRuns, Avi1StopAnywhereMatchesUnqueued) { Sweep(false); }
TEST(QueuedRuns, OpenDmlStopAnywhereMatchesUnqueued) { Sweep(true); }

}  // namespace
}  // namespace queue_test
