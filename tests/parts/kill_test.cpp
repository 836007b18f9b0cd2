// A real process writing a recording in parts is killed for real (SIGKILL)
// in the middle of a part: the parts before it are complete and byte for
// byte those of a recording that ran to its end; the one it was writing is
// repaired by orvella_recover into the chunks it holds, valid under
// avivalidate --strict.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "kill_recording.h"
#include "parts_files.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace {

using namespace parts_test;
using orvella_test::ChildProcess;
using orvella_test::SiblingProgram;

// The call at which frame `frame` is written.
size_t CallOfFrame(const std::vector<Call>& calls, uint32_t frame) {
  uint32_t seen = 0;
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].stream == 0 && seen++ == frame) return i;
  return calls.size();
}

class PartsKill : public ::testing::TestWithParam<uint32_t> {};

TEST_P(PartsKill, LeavesEarlierPartsWholeAndTheCurrentRecoverable) {
  const Case c = KillCase();
  const std::vector<Call> calls = Plan(c);
  orvella_test::TempDir dir;
  fs::create_directory(dir.file("ref"));
  fs::create_directory(dir.file("kill"));
  std::vector<PartSeen> ref = WriteParts(dir.file("ref/p-%d.avi").u8string(), c, calls);
  ASSERT_GE(ref.size(), 4u);

  const uint32_t frame = GetParam();  // the kill comes before this frame
  ChildProcess child;
  ASSERT_TRUE(child.Start(
      SiblingProgram("parts_kill_child"),
      {dir.file("kill/p-%d.avi").u8string(), std::to_string(CallOfFrame(calls, frame))}));
  char ch;
  bool paused = false;
  while (child.ReadByte(&ch))
    if (ch == 'p') {
      paused = true;
      break;
    }
  ASSERT_TRUE(paused);
  child.Kill();

  // The part of the frame before the kill: a part a second at 25 frames a
  // second, from the next key frame, one in 10: parts start every 30 frames.
  const size_t current = (frame - 1) / 30;
  for (size_t k = 0; k < current; ++k) {
    std::string name = "p-" + std::to_string(k) + ".avi";
    EXPECT_TRUE(orvella_test::ReadAll(dir.file("kill/" + name)) ==
                orvella_test::ReadAll(dir.file("ref/" + name)))
        << name;
  }
  const fs::path open = dir.file("kill/p-" + std::to_string(current) + ".avi");
  EXPECT_FALSE(fs::exists(dir.file("kill/p-" + std::to_string(current + 1) + ".avi")));
  orvella_recovery_report report;
  ASSERT_EQ(ORVELLA_OK, orvella_recover(open.u8string().c_str(), 0, &report)) << report.message;
  const unsigned streams = unsigned(c.audio.size()) + 1;
  Walked got = Walk(open, streams);
  Walked whole = Walk(dir.file("ref/p-" + std::to_string(current) + ".avi"), streams);
  EXPECT_TRUE(got.firstVideoKey);
  EXPECT_EQ(frame - current * 30, got.videoFrames());
  for (unsigned s = 0; s < streams; ++s) {
    ASSERT_LE(got.chunks[s].size(), whole.chunks[s].size());
    for (size_t i = 0; i < got.chunks[s].size(); ++i)
      EXPECT_TRUE(got.chunks[s][i] == whole.chunks[s][i]) << s << " " << i;
  }
  std::string command =
      std::string(PARTS_AVIVALIDATE) + " --strict '" + open.string() + "' > /dev/null";
  EXPECT_EQ(0, system(command.c_str()));
}

// Inside the second part and in the middle of the fourth (after a key
// frame, with audio ahead of its frames written).
INSTANTIATE_TEST_SUITE_P(Frames, PartsKill, ::testing::Values(40u, 88u));

}  // namespace
