// The hand-off between the host's thread and the writer's under stress: a
// ring of a few KiB that wraps every few calls at every remainder, fills so
// that the host waits for room, and empties so that the writer's thread goes
// to sleep and must be woken, with pauses of the host that land anywhere on
// that thread's way to sleep (while it still looks, just as it sets its
// flag, asleep). The file is the unqueued writer's for the same calls, every
// lent buffer is released once, and the progress another thread reads all
// the while never counts back nor more than the queue can hold.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "capi_files.h"
#include "queue_host.h"
#include "support/test_support.h"

namespace queue_test {
namespace {

using capi_test::Chunk;
using capi_test::DescPtr;

std::atomic<uint64_t> g_lentOut{0};

void ORVELLA_CALL ReleaseLent(void* user, const void* data) {
  std::vector<uint8_t>* buffer = static_cast<std::vector<uint8_t>*>(user);
  EXPECT_EQ(buffer->data(), data);
  delete buffer;
  g_lentOut.fetch_add(1);
}

DescPtr VideoAndAudio() {
  DescPtr d = capi_test::MakeDesc(true);
  EXPECT_EQ(ORVELLA_OK, orvella_desc_set_video(d.get(), ORVELLA_FOURCC('M', 'J', 'P', 'G'), 320,
                                               240, 24, 25, 1, 0, nullptr, 0));
  EXPECT_EQ(ORVELLA_OK, orvella_desc_add_pcm(d.get(), 1, 16000, 16, 0));
  return d;
}

// Sizes that leave every remainder at the ring's end, a few dropped frames.
std::vector<Chunk> Plan() {
  std::vector<Chunk> plan;
  for (uint32_t f = 0; f < 5000; ++f) {
    if (f % 211 == 7) plan.push_back(Chunk{0, 0, 0, 1 + f % 3});
    plan.push_back(Chunk{0, 1 + (f * 131) % 1500, f % 10 ? unsigned(ORVELLA_FLAG_DELTA) : 0u, 0});
    plan.push_back(Chunk{1, 2 * (1 + (f * 53) % 150), 0, 0});
  }
  return plan;
}

// A pause of the host before call i, or 0: mostly short enough to end while
// the writer's thread still looks for work, some long enough that it sleeps.
std::chrono::microseconds PauseBefore(size_t i) {
  const size_t k = (i * 7919) % 101;
  if (k == 0) return std::chrono::microseconds(1500);
  if (k < 3) return std::chrono::microseconds(10 + (i * 37) % 150);
  return std::chrono::microseconds(0);
}

struct Case {
  const char* name;
  uint64_t queueBytes;
  bool nocopy;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Handoff : public ::testing::TestWithParam<Case> {};

TEST_P(Handoff, WrapsFillsAndWakesAsTheUnqueuedWriterWrites) {
  const Case& c = GetParam();
  orvella_test::TempDir dir;
  DescPtr desc = VideoAndAudio();
  const std::vector<Chunk> plan = Plan();
  HostRun direct = RunPlan(dir.file("direct.avi"), desc.get(), plan, Queue{});
  ASSERT_EQ(ORVELLA_OK, direct.closeStatus) << direct.message;

  const fs::path path = dir.file("queued.avi");
  orvella_writer* w = nullptr;
  ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  ASSERT_EQ(ORVELLA_OK, orvella_set_queue(w, c.queueBytes, ORVELLA_QUEUE_WAIT));
  ASSERT_EQ(ORVELLA_OK, orvella_open(w, path.u8string().c_str(), desc.get()));
  g_lentOut = 0;
  uint64_t lent = 0;

  std::atomic<bool> writing{true};
  std::atomic<uint64_t> reads{0};
  std::thread reader([&] {
    orvella_progress last = {};
    while (writing.load()) {
      orvella_progress p;
      ASSERT_EQ(ORVELLA_OK, orvella_get_progress(w, &p));
      EXPECT_LE(p.bytes_queued, c.queueBytes);
      EXPECT_LE(p.bytes_high_water, c.queueBytes);
      EXPECT_GE(p.bytes_high_water, last.bytes_high_water);
      EXPECT_GE(p.chunks_accepted, last.chunks_accepted);
      EXPECT_GE(p.chunks_in_file, last.chunks_in_file);
      EXPECT_EQ(ORVELLA_OK, p.status);
      last = p;
      reads.fetch_add(1);
      std::this_thread::yield();
    }
  });
  for (size_t i = 0; i < plan.size(); ++i) {
    const std::chrono::microseconds pause = PauseBefore(i);
    if (pause.count() != 0) std::this_thread::sleep_for(pause);
    const Chunk& k = plan[i];
    int status;
    if (k.dropped) {
      status = orvella_write_dropped(w, k.stream, k.dropped);
    } else if (c.nocopy) {
      std::vector<uint8_t>* b = new std::vector<uint8_t>(capi_test::ChunkBytes(i, k.size));
      status = orvella_write_nocopy(w, k.stream, b->data(), k.size, k.flags, ReleaseLent, b);
      if (status == ORVELLA_OK) ++lent;
    } else {
      std::vector<uint8_t> data = capi_test::ChunkBytes(i, k.size);
      status = orvella_write(w, k.stream, data.data(), k.size, k.flags);
    }
    ASSERT_EQ(ORVELLA_OK, status) << "call " << i << ": " << orvella_writer_message(w);
    if (i % 1000 == 999) {
      ASSERT_EQ(ORVELLA_OK, orvella_flush(w)) << orvella_writer_message(w);
    }
  }
  writing = false;
  reader.join();
  ASSERT_EQ(ORVELLA_OK, orvella_close(w)) << orvella_writer_message(w);
  orvella_progress p;
  ASSERT_EQ(ORVELLA_OK, orvella_get_progress(w, &p));
  orvella_writer_release(w);

  EXPECT_EQ(direct.progress.chunks_in_file, p.chunks_in_file);
  EXPECT_EQ(lent, g_lentOut.load());
  EXPECT_GT(reads.load(), 0u);
  const std::vector<uint8_t> bytes = orvella_test::ReadAll(path);
  EXPECT_TRUE(bytes == direct.bytes) << "first difference at " << FirstDifference(bytes, direct.bytes);
}

// 4104 bytes: not a power of two, so the ring's end falls at a new place
// of each chunk size.
const Case kCases[] = {
    {"Copies4KiB", 4096, false},
    {"Copies4104", 4104, false},
    {"HostBuffers4KiB", 4096, true},
    {"Copies64KiB", 1 << 16, false},
};

INSTANTIATE_TEST_SUITE_P(Stress, Handoff, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

}  // namespace
}  // namespace queue_test
