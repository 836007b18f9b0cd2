// The queued writer writes the very file the unqueued writer writes for the
// same calls: AVI 1.0, OpenDML across rollovers, many streams, dropped and
// delta frames, odd sizes, chunks too large for the queue, the host's own
// buffers, queues so small that every call waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capi_files.h"
#include "compressed_capture.h"
#include "queue_host.h"
#include "support/test_support.h"

namespace queue_test {
namespace {

using capi_test::Chunk;
using capi_test::DescPtr;
using capi_test::Interleaved;
using capi_test::MakeDesc;

DescPtr MjpgPcm(bool openDml, unsigned audioStreams) {
  DescPtr d = MakeDesc(openDml);
  EXPECT_EQ(ORVELLA_OK, orvella_desc_set_video(d.get(), ORVELLA_FOURCC('M', 'J', 'P', 'G'), 320,
                                               240, 24, 25, 1, 0, nullptr, 0));
  for (unsigned a = 0; a < audioStreams; ++a)
    EXPECT_EQ(ORVELLA_OK, orvella_desc_add_pcm(d.get(), 1 + a % 2, 8000 * (1 + a % 6), 16, 0));
  return d;
}

DescPtr Uyvy() {
  DescPtr d = MakeDesc(true);
  EXPECT_EQ(ORVELLA_OK, orvella_desc_set_video_type(d.get(), ORVELLA_TYPE_UYVY, 0, 64, 48));
  EXPECT_EQ(ORVELLA_OK, orvella_desc_add_pcm(d.get(), 2, 48000, 16, 0));
  return d;
}

DescPtr Compressed(bool openDml) {
  orvella_desc* d = nullptr;
  EXPECT_EQ(ORVELLA_OK, reliability::MakeCompressedDesc(openDml, &d));
  return DescPtr(d);
}

std::vector<Chunk> CompressedPlan(bool openDml) {
  std::vector<Chunk> plan;
  for (const reliability::CompressedStep& s : reliability::CompressedSteps(openDml))
    plan.push_back(s.size ? Chunk{s.stream, s.size, s.flags, 0} : Chunk{s.stream, 0, 0, 1});
  return plan;
}

// Delta frames, runs of dropped frames, sizes odd and even.
std::vector<Chunk> Mixed(uint32_t frames) {
  std::vector<Chunk> plan;
  for (uint32_t f = 0; f < frames; ++f) {
    if (f % 17 == 5) plan.push_back(Chunk{0, 0, 0, 1 + f % 4});
    plan.push_back(Chunk{0, 1 + (f * 131) % 3001, f % 12 ? unsigned(ORVELLA_FLAG_DELTA) : 0u, 0});
    plan.push_back(Chunk{1, 2 * (1 + (f * 53) % 400), 0, 0});
  }
  return plan;
}

struct Case {
  const char* name;
  DescPtr (*desc)();
  std::vector<Chunk> (*plan)();
  uint64_t queueBytes;
  int policy;
  bool nocopy;
};

const Case kCases[] = {
    {"Avi1CompressedTinyQueue", [] { return Compressed(false); },
     [] { return CompressedPlan(false); }, 4096, ORVELLA_QUEUE_WAIT, false},
    {"OpenDmlRolloversSmallQueue", [] { return Compressed(true); },
     [] { return CompressedPlan(true); }, 8192, ORVELLA_QUEUE_WAIT, false},
    {"OpenDmlRolloversHostBuffers", [] { return Compressed(true); },
     [] { return CompressedPlan(true); }, 8192, ORVELLA_QUEUE_WAIT, true},
    {"OpenDmlRolloversLargeQueueDropPolicy", [] { return Compressed(true); },
     [] { return CompressedPlan(true); }, 64 << 20, ORVELLA_QUEUE_DROP, false},
    {"ManyStreams", [] { return MjpgPcm(false, 40); },
     [] { return Interleaved(60, 777, std::vector<uint32_t>(40, 36)); }, 1 << 16,
     ORVELLA_QUEUE_WAIT, false},
    {"DroppedAndDeltaOddSizes", [] { return MjpgPcm(true, 1); }, [] { return Mixed(400); },
     1 << 14, ORVELLA_QUEUE_WAIT, false},
    // Frames of 6 KiB beside a queue of 8 KiB: each is larger than half of
    // it, so each waits as it is written from the host's buffer.
    {"ChunksLargerThanHalfTheQueue", Uyvy,
     [] { return Interleaved(50, 64 * 48 * 2, {7680}); }, 8192, ORVELLA_QUEUE_WAIT, false},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class QueuedIdentity : public ::testing::TestWithParam<Case> {};

TEST_P(QueuedIdentity, SameBytesAsUnqueued) {
  const Case& c = GetParam();
  orvella_test::TempDir dir;
  DescPtr desc = c.desc();
  std::vector<Chunk> plan = c.plan();
  HostRun direct = RunPlan(dir.file("direct.avi"), desc.get(), plan, Queue{});
  HostRun queued =
      RunPlan(dir.file("queued.avi"), desc.get(), plan, Queue{c.queueBytes, c.policy, c.nocopy});
  ASSERT_EQ(ORVELLA_OK, direct.closeStatus);
  ASSERT_EQ(ORVELLA_OK, queued.closeStatus) << queued.message;
  EXPECT_TRUE(direct.errors.empty());
  EXPECT_TRUE(queued.errors.empty()) << queued.errors.front();
  ASSERT_GT(direct.bytes.size(), 4096u);
  EXPECT_TRUE(direct.bytes == queued.bytes)
      << "sizes " << direct.bytes.size() << " and " << queued.bytes.size() << ", first difference at "
      << FirstDifference(direct.bytes, queued.bytes);
  // Every chunk accepted reached the file, counted per stream as written.
  EXPECT_EQ(direct.progress.chunks_in_file, queued.progress.chunks_in_file);
  EXPECT_EQ(queued.progress.chunks_accepted, queued.progress.chunks_in_file);
  EXPECT_EQ(0u, queued.progress.bytes_queued);
  for (unsigned s = 0; s < ORVELLA_MAX_STREAMS; ++s)
    EXPECT_EQ(direct.progress.chunks[s], queued.progress.chunks[s]) << "stream " << s;
  EXPECT_EQ(c.nocopy ? queued.accepted : 0u, queued.released);
}

INSTANTIATE_TEST_SUITE_P(Table, QueuedIdentity, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

}  // namespace
}  // namespace queue_test
