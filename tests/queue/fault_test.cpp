// Every positioning and write call of a capture fails in turn (and, for a
// write, writes short) while the queue's thread makes it: the queued host
// must end with the very file the unqueued host gets for the same fault,
// learn of every error from some call, hear ORVELLA_ERR_CLOSE exactly when
// the unqueued close says it, and count in the file exactly the chunks the
// unqueued writer accepted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capi_files.h"
#include "compressed_capture.h"
#include "queue_host.h"
#include "support/test_support.h"

#ifndef ORVELLA_QUEUE_SWEEP_STRIDE
#define ORVELLA_QUEUE_SWEEP_STRIDE 1
#endif

namespace queue_test {
namespace {

using capi_test::Chunk;
using orvella_test::FaultInjector;

std::vector<Chunk> Plan(bool openDml) {
  std::vector<Chunk> plan;
  for (const reliability::CompressedStep& s : reliability::CompressedSteps(openDml))
    plan.push_back(s.size ? Chunk{s.stream, s.size, s.flags, 0} : Chunk{s.stream, 0, 0, 1});
  return plan;
}

bool Failed(int status) { return status != ORVELLA_OK && !ORVELLA_IS_WARNING(status); }

HostRun Faulted(const fs::path& file, bool openDml, const Queue& q, uint64_t call,
                FaultInjector::Mode mode, uint64_t* calls) {
  orvella_desc* d = nullptr;
  EXPECT_EQ(ORVELLA_OK, reliability::MakeCompressedDesc(openDml, &d));
  FaultInjector faults;
  faults.SetFreeBytes(uint64_t(1) << 40);
  if (call) faults.FailCall(call, mode);
  HostRun run = RunPlan(file, d, Plan(openDml), q);
  if (calls) *calls = faults.calls();
  orvella_desc_release(d);
  return run;
}

void Sweep(bool openDml) {
  orvella_test::TempDir dir;
  const fs::path direct = dir.file("direct.avi"), queued = dir.file("queued.avi");
  const Queue q{2048 * 4, ORVELLA_QUEUE_WAIT, false};
  uint64_t total = 0;
  Faulted(direct, openDml, Queue{}, 0, FaultInjector::kNone, &total);
  ASSERT_GT(total, 20u);
  unsigned runs = 0, closeFaults = 0;
  for (uint64_t call = 1; call <= total; call += ORVELLA_QUEUE_SWEEP_STRIDE) {
    for (FaultInjector::Mode mode : {FaultInjector::kFail, FaultInjector::kShort}) {
      SCOPED_TRACE("call " + std::to_string(call) + (mode == FaultInjector::kFail ? " fails" : " short"));
      HostRun u = Faulted(direct, openDml, Queue{}, call, mode, nullptr);
      HostRun r = Faulted(queued, openDml, q, call, mode, nullptr);
      ++runs;
      ASSERT_EQ(u.openStatus, r.openStatus);
      if (u.openStatus != ORVELLA_OK) continue;
      EXPECT_TRUE(u.bytes == r.bytes) << "first difference at " << FirstDifference(u.bytes, r.bytes);
      bool directError = false, queuedError = !r.errors.empty() || Failed(r.closeStatus);
      for (int s : u.statuses) directError |= Failed(s);
      directError |= Failed(u.closeStatus);
      EXPECT_EQ(directError, queuedError) << (r.errors.empty() ? r.message : r.errors.front());
      EXPECT_EQ(u.closeStatus == ORVELLA_ERR_CLOSE, r.closeStatus == ORVELLA_ERR_CLOSE)
          << r.closeStatus << ": " << r.message;
      closeFaults += u.closeStatus == ORVELLA_ERR_CLOSE;
      // Nothing counted in the file that the unqueued writer refused.
      EXPECT_EQ(u.progress.chunks_in_file, r.progress.chunks_in_file);
      for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(u.progress.chunks[s], r.progress.chunks[s]);
      // Every call of the queued plan was finally taken.
      for (size_t i = 0; i < r.statuses.size(); ++i)
        if (Failed(r.statuses[i])) ADD_FAILURE() << "call " << i << " never taken";
      if (::testing::Test::HasFailure()) return;
    }
  }
  printf("[ figures  ] %u faulted runs through the queue, %u with Close failing\n", runs,
         closeFaults);
  EXPECT_GT(closeFaults, 0u);
}

TEST(QueuedFaults, Avi1SweepMatchesUnqueued) { Sweep(false); }
TEST(QueuedFaults, OpenDmlSweepMatchesUnqueued) { Sweep(true); }

}  // namespace
}  // namespace queue_test
