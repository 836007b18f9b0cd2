// The writer's helper thread (capture/background_checkpoint.h) on a real
// file, on both builds (its thread under Wine too): tasks run in the order
// handed with the writes and order of a checkpoint's second half (the
// header list, then the sizes), a failed write says so, and where
// positioned writes keep the position, the host's bytes written at the
// position meanwhile all land where they belong.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "capture/background_checkpoint.h"
#include "support/test_support.h"

using namespace orvella_test;
using orvella::BackgroundCheckpoint;
using orvella::FileWriter;

namespace {

// A finished segment whose index and sizes are bytes of one value at
// offsets of their own; the order it was asked in is kept.
class FakeSegment : public orvella::RiffAvi {
 public:
  FakeSegment(uint64_t index, uint64_t sizes, bool sizesFail)
      : index_(index), sizes_(sizes), sizesFail_(sizesFail) {}
  uint64_t GetDataOffset() const override { return 0; }
  bool BuildIndex(const orvella::IndexEntryList&) override { return true; }
  bool WriteTo(FileWriter&) const override { return false; }
  bool WriteStartTo(FileWriter&) const override { return false; }
  bool WriteProgressTo(FileWriter&, uint64_t, const uint64_t*) const override { return false; }
  bool WriteIndexTo(FileWriter& file) const override {
    order += "i";
    std::vector<uint8_t> bytes(4096, 'I');
    return file.SeekTo(index_) && file.WriteBytes(bytes.data(), 4096);
  }
  bool WriteSizesTo(FileWriter& file) const override {
    order += "s";
    uint8_t bytes[12] = {'S', 'S', 'S', 'S', 'S', 'S', 'S', 'S', 'S', 'S', 'S', 'S'};
    return !sizesFail_ && file.SeekTo(sizes_) && file.WriteBytes(bytes, 12);
  }
  mutable std::string order;

 private:
  uint64_t index_, sizes_;
  bool sizesFail_;
};

std::vector<uint8_t> Bytes(const fs::path& file) { return ReadAll(file); }

TEST(BackgroundCheckpoint, RunsACheckpointAndAReservationInTheOrderHanded) {
  TempDir dir;
  fs::path path = dir.file("helper.avi");
  std::vector<uint8_t> zeros(1 << 16, 0);
  for (bool sizesFail : {false, true}) {
    SCOPED_TRACE(sizesFail ? "the sizes' write fails" : "every write succeeds");
    FakeSegment segment(8192, 100, sizesFail);
    {
      // Read once closed: Windows shares the file with no one meanwhile.
      FileWriter file(path.wstring().c_str());
      ASSERT_TRUE(file.WriteBytes(zeros.data(), static_cast<uint32_t>(zeros.size())));
      BackgroundCheckpoint helper(file);
      ASSERT_TRUE(helper.Start());
      ASSERT_NE(nullptr, helper.output().Buffer(4096));
      uint8_t* header = helper.headerBytes(20);
      ASSERT_NE(nullptr, header);
      for (int i = 0; i < 20; ++i) header[i] = 'H';
      helper.HandReservation(0, 1 << 16);
      helper.HandCheckpoint(&segment, 12, 20, true);
      EXPECT_TRUE(helper.pending(BackgroundCheckpoint::kCheckpoint));
      EXPECT_EQ(sizesFail ? BackgroundCheckpoint::kFailed : BackgroundCheckpoint::kSucceeded,
                helper.Take(BackgroundCheckpoint::kCheckpoint, true));
      EXPECT_EQ(BackgroundCheckpoint::kSucceeded,
                helper.Take(BackgroundCheckpoint::kReservation, true));
      EXPECT_EQ(BackgroundCheckpoint::kNothing, helper.Take(BackgroundCheckpoint::kCheckpoint, true));
      EXPECT_FALSE(helper.anyPending());
      EXPECT_TRUE(helper.Done());
    }
    // The index chunks are the caller's to write: only the sizes, after
    // the header list.
    EXPECT_EQ("s", segment.order);
    std::vector<uint8_t> bytes = Bytes(path);
    ASSERT_EQ(zeros.size(), bytes.size()) << "a reservation keeps the file's length";
    EXPECT_EQ('H', bytes[12]);
    EXPECT_EQ('H', bytes[31]);
    EXPECT_EQ(0, bytes[32]);
    EXPECT_EQ(sizesFail ? 0 : 'S', bytes[100]);
    EXPECT_EQ(0, bytes[8192]);
  }
}

// The host writes 4 MiB at the position while the helper writes a
// checkpoint at offsets before it, again and again.
TEST(BackgroundCheckpoint, TheHostsWritesAtThePositionStayInPlace) {
  if (!orvella::os::PositionedWriteKeepsPosition())
    GTEST_SKIP() << "a positioned write moves the position here: the caller writes checkpoints";
  TempDir dir;
  fs::path path = dir.file("helper.avi");
  std::vector<uint8_t> head(1 << 16, 0);
  std::vector<uint8_t> chunk(4096);
  uint32_t written = 0;
  {
    FileWriter file(path.wstring().c_str());
    ASSERT_TRUE(file.WriteBytes(head.data(), static_cast<uint32_t>(head.size())));
    BackgroundCheckpoint helper(file);
    ASSERT_TRUE(helper.Start());
    ASSERT_NE(nullptr, helper.output().Buffer(4096));
    uint8_t* header = helper.headerBytes(20);
    ASSERT_NE(nullptr, header);
    for (int i = 0; i < 20; ++i) header[i] = 'H';
    for (int round = 0; round < 32; ++round) {
      FakeSegment segment(8192, 100, false);
      helper.HandCheckpoint(&segment, 12, 20, false);
      for (int i = 0; i < 32; ++i, ++written) {
        for (size_t j = 0; j < chunk.size(); ++j) chunk[j] = static_cast<uint8_t>(written + j);
        ASSERT_TRUE(file.WriteBytes(chunk.data(), static_cast<uint32_t>(chunk.size())));
      }
      ASSERT_EQ(BackgroundCheckpoint::kSucceeded,
                helper.Take(BackgroundCheckpoint::kCheckpoint, true));
    }
  }
  std::vector<uint8_t> bytes = Bytes(path);
  ASSERT_EQ(head.size() + uint64_t(written) * chunk.size(), bytes.size());
  for (uint32_t k = 0; k < written; ++k)
    for (size_t j = 0; j < chunk.size(); j += 511)
      ASSERT_EQ(static_cast<uint8_t>(k + j), bytes[head.size() + k * chunk.size() + j])
          << "chunk " << k << ", byte " << j;
  EXPECT_EQ('S', bytes[100]);
  EXPECT_EQ('H', bytes[12]);
}

}  // namespace
