// The capture file: where sample chunks land, the limits checked after each
// one, rollover into "AVIX" segments, and recovery from failed writes and
// failed allocations.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <functional>
#include <new>
#include <thread>

#include "capture_fixtures.h"
#include "orvella.h"
#include "support/test_support.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

// ---- Allocation failures ---------------------------------------------------
// The throwing allocator of this test binary, passing every request to
// malloc unless a test arms it to fail the n-th allocation from now. The
// non-throwing form, the only one the library uses, calls it and returns
// null when it throws (the standard library's form does, and so does the
// one param_alloc_test.cpp puts in its place). Only library calls run while
// it is armed.
namespace {
long g_allocationsToFailure = 0;  // 0: disarmed
bool g_allocationFailed = false;

void* AllocateOrThrow(size_t size) {
  if (g_allocationsToFailure != 0 && --g_allocationsToFailure == 0) {
    g_allocationFailed = true;
    throw std::bad_alloc();
  }
  void* p = malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

// Arms the allocator for its lifetime.
class AllocationFault {
 public:
  explicit AllocationFault(long nth) {
    g_allocationFailed = false;
    g_allocationsToFailure = nth;
  }
  ~AllocationFault() { g_allocationsToFailure = 0; }
  bool fired() const { return g_allocationFailed; }
};

char* volatile g_probe;

// False when a memory checker has put its own allocator in place of this
// one: the allocation tests then have nothing to drive.
bool AllocationFailsOnRequest() {
  AllocationFault fault(1);
  g_probe = new (std::nothrow) char;
  bool fired = fault.fired();
  delete g_probe;
  return fired;
}
}  // namespace

void* operator new(size_t size) { return AllocateOrThrow(size); }
void* operator new[](size_t size) { return AllocateOrThrow(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
// Called when a constructor throws inside a non-throwing new.
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }

using namespace orvella_test;

namespace {

// ---- Layout ----------------------------------------------------------------

TEST(AviFileLayout, ChunksFollowEachOtherFromTheFirstDataOffset) {
  for (bool openDml : {false, true}) {
    SCOPED_TRACE(openDml ? "OpenDML" : "AVI 1.0");
    Capture c(TinyVideoAndAudio(true, openDml, 0));
    ASSERT_TRUE(c.opened());
    for (uint8_t i = 0; i < 3; ++i) {
      EXPECT_EQ(0u, c.Write(8, 0, static_cast<uint8_t>(0x10 + i)));
      EXPECT_EQ(0u, c.Write(1602 * 4 + 1, 1, static_cast<uint8_t>(0x20 + i)));  // odd size
    }
    EXPECT_TRUE(c.Close());
    std::vector<uint8_t> bytes = c.Bytes();
    std::vector<Segment> segments = Walk(bytes);
    ASSERT_EQ(1u, segments.size());
    EXPECT_EQ("AVI ", segments[0].form);
    EXPECT_EQ(bytes.size() - 8, segments[0].size);

    uint64_t d = FirstDataOffset(c.param());
    EXPECT_EQ(0u, d % 2048);
    const Chunk* movi = segments[0].Find("movi");
    ASSERT_NE(nullptr, movi);
    EXPECT_EQ(d - 12, movi->at);
    std::vector<Chunk> samples = segments[0].Samples();
    ASSERT_EQ(6u, samples.size());
    uint64_t at = d;
    for (size_t i = 0; i < samples.size(); ++i) {
      EXPECT_EQ(i % 2 ? "01wb" : "00db", samples[i].id);
      EXPECT_EQ(at, samples[i].at);
      EXPECT_EQ(0x10 * (1 + i % 2) + i / 2, bytes[samples[i].at + 8]);
      at += 8 + samples[i].size + samples[i].size % 2;
    }
    std::vector<LegacyRecord> records = LegacyRecords(bytes, segments[0]);
    ASSERT_EQ(6u, records.size());
    EXPECT_EQ(8u, records[0].size);
    EXPECT_EQ(6409u, records[1].size);
    if (!openDml) {
      EXPECT_EQ(4u, records[0].offset);  // from the "movi" code
    }
  }
}

// ---- Free space on a real small volume --------------------------------------

#if !defined(_WIN32)
// A small volume the test mounts on a fresh folder, unmounted at the end.
struct TestMount {
  TestMount() : volume((dir.path() / "volume").string()) { fs::create_directory(volume); }
  ~TestMount() {
    if (mounted) (void)!system(("umount '" + volume + "'").c_str());
  }
  bool Mount(const std::string& command) { return mounted = system(command.c_str()) == 0; }
  TempDir dir;
  std::string volume;
  bool mounted = false;
};
#endif

TEST(AviFileLimits, NearlyFullRealVolumeGives2) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs a tmpfs mount: native build only";
#else
  if (geteuid() != 0) GTEST_SKIP() << "mounting a 64 MiB tmpfs needs root";
  TestMount m;
  const std::string& volume = m.volume;
  if (!m.Mount("mount -t tmpfs -o size=64m tmpfs '" + volume + "' 2>/dev/null"))
    GTEST_SKIP() << "mount -t tmpfs failed: " << volume;

  // 1 MiB frames: 64 MiB free at first, under 48 MiB after about 16 frames.
  Orvella::Param* param = CreateParam(Orvella::YUY2, true, 512, 1024, false);
  IOrvella* writer = CreateOrvella();
  fs::path file = fs::path(volume) / "full.avi";
  ASSERT_TRUE(writer->Open(file.wstring().c_str(), *param));
  std::vector<uint8_t> frame(1 << 20, 0x40);
  int written = 0;
  uint32_t result = 0;
  while (result == 0 && written < 64) {
    result = writer->Write(frame.data(), static_cast<uint32_t>(frame.size()), 0);
    ++written;
  }
  EXPECT_EQ(2u, result);
  EXPECT_GE(written, 14);
  EXPECT_LE(written, 17);
  EXPECT_EQ(2u, writer->Write(frame.data(), 8, 0)) << "warned, still written";
  EXPECT_TRUE(writer->Close());
  writer->Release();
  param->Release();
  std::vector<uint8_t> bytes = ReadAll(file);
  std::vector<Segment> segments = Walk(bytes);
  ASSERT_EQ(1u, segments.size());
  EXPECT_EQ(static_cast<size_t>(written + 1), segments[0].Samples().size());
#endif
}

// The same on ext4, where blocks are reserved ahead of the data: 2 comes on
// the frame where the free space, counting those blocks as free as they
// would be without reserving, falls below the floor and the idx1 owed.
TEST(AviFileLimits, NearlyFullExt4VolumeGives2AsWithoutReserving) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs an ext4 loop mount: native build only";
#else
  if (geteuid() != 0) GTEST_SKIP() << "mounting an ext4 image needs root";
  TestMount m;
  const std::string& volume = m.volume;
  std::string image = (m.dir.path() / "ext4.img").string();
  if (!m.Mount("truncate -s 112m '" + image + "' && mkfs.ext4 -q -F -m 0 '" + image +
               "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + volume + "' 2>/dev/null"))
    GTEST_SKIP() << "no ext4 loop mount: " << volume;

  Orvella::Param* param = CreateParam(Orvella::YUY2, true, 512, 1024, false);
  IOrvella* writer = CreateOrvella();
  fs::path file = fs::path(volume) / "full.avi";
  ASSERT_TRUE(writer->Open(file.wstring().c_str(), *param));
  std::vector<uint8_t> frame(1 << 20, 0x40);
  const uint64_t mib = 1 << 20;
  int warned = 0;
  for (int k = 1; k <= 100 && warned == 0; ++k) {
    uint32_t result = writer->Write(frame.data(), static_cast<uint32_t>(frame.size()), 0);
    struct statvfs v;
    struct stat f;
    ASSERT_EQ(0, statvfs(volume.c_str(), &v));
    ASSERT_EQ(0, stat(file.c_str(), &f));
    uint64_t used = uint64_t(f.st_blocks) * 512, size = (uint64_t(f.st_size) + 4095) / 4096 * 4096;
    uint64_t free = uint64_t(v.f_bavail) * v.f_frsize + (used > size ? used - size : 0);
    uint64_t floor = 0x2FFFFFF + 8 + 16 * uint64_t(k);
    if (result == 2) {
      EXPECT_LT(free, floor + mib) << k;
      warned = k;
    } else {
      ASSERT_EQ(0u, result) << k;
      EXPECT_GE(free + mib, floor) << k;
    }
  }
  EXPECT_GT(warned, 10);
  EXPECT_TRUE(writer->Close());
  writer->Release();
  param->Release();
  std::vector<Segment> segments = Walk(ReadAll(file));
  ASSERT_EQ(1u, segments.size());
  EXPECT_EQ(static_cast<size_t>(warned), segments[0].Samples().size());
#endif
}

// A Close whose index write fails still gives back the blocks reserved
// ahead of the data: the file keeps what it holds (for recovery), not up to
// 64 MiB of blocks past its end.
TEST(AviFileClose, AFailedIndexWriteStillReleasesTheBlocksReservedAhead) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs an ext4 loop mount: native build only";
#else
  if (geteuid() != 0) GTEST_SKIP() << "mounting an ext4 image needs root";
  TestMount m;
  std::string image = (m.dir.path() / "ext4.img").string();
  if (!m.Mount("truncate -s 112m '" + image + "' && mkfs.ext4 -q -F -m 0 '" + image +
               "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + m.volume + "' 2>/dev/null"))
    GTEST_SKIP() << "no ext4 loop mount: " << m.volume;
  for (bool openDml : {false, true}) {
    SCOPED_TRACE(openDml ? "OpenDML" : "AVI 1.0");
    fs::path file = fs::path(m.volume) / (openDml ? "odml.avi" : "avi1.avi");
    Orvella::Param* param = TinyVideoAndAudio(true, openDml, 0);
    IOrvella* writer = CreateOrvella();
    ASSERT_TRUE(writer->Open(file.wstring().c_str(), *param));
    std::vector<uint8_t> bytes(64, 0x33);
    struct stat info;
    {
      FaultInjector seam;
      seam.SetFreeBytes(uint64_t(1) << 40);
      for (int i = 0; i < 8; ++i)
        ASSERT_EQ(0u, writer->Write(bytes.data(), 64, static_cast<uint8_t>(i % 2)));
      ASSERT_EQ(0, stat(file.c_str(), &info));
      ASSERT_GT(uint64_t(info.st_blocks) * 512, uint64_t(info.st_size) + (512u << 10))
          << "nothing was reserved ahead";
      seam.FailFrom(seam.calls() + 1);
      EXPECT_FALSE(writer->Close());
    }
    writer->Release();
    param->Release();
    ASSERT_EQ(0, stat(file.c_str(), &info));
    EXPECT_LE(uint64_t(info.st_blocks) * 512, (uint64_t(info.st_size) + 4095) / 4096 * 4096)
        << info.st_blocks * 512 << " bytes of blocks for a file of " << info.st_size;
  }
#endif
}

// ---- Free space and the index still owed -------------------------------------

struct OwedIndexRow {
  const char* name;
  std::function<Orvella::Param*()> param;
  uint32_t size;
  bool alternate;      // video and audio chunks in turn, else stream 0 only
  unsigned firstWarn;  // the chunk (from 1) whose Write first gives 2
};

void PrintTo(const OwedIndexRow& row, std::ostream* os) { *os << row.name; }

class AviFileOwedIndex : public testing::TestWithParam<OwedIndexRow> {};

// 1000 bytes above the floor: 2 comes once the index bytes the file still
// owes pass 1000, and stays.
TEST_P(AviFileOwedIndex, WarnsWhenFreeSpaceCannotHoldTheFloorAndTheIndex) {
  const OwedIndexRow& row = GetParam();
  FaultInjector seam;
  seam.SetFreeBytes(0x2FFFFFF + 1000);
  Capture c(row.param());
  ASSERT_TRUE(c.opened());
  unsigned first = 0;
  for (unsigned k = 1; k <= 100; ++k) {
    uint32_t result = c.Write(row.size, row.alternate ? static_cast<uint8_t>((k + 1) % 2) : 0);
    if (first == 0 && result == 2) first = k;
    if (first != 0) {
      EXPECT_EQ(2u, result) << k;
    } else {
      EXPECT_EQ(0u, result) << k;
    }
  }
  EXPECT_EQ(row.firstWarn, first);
  EXPECT_TRUE(c.Close());
}

INSTANTIATE_TEST_SUITE_P(
    Table, AviFileOwedIndex,
    testing::Values(
        // idx1: 8 + 16 k > 1000 from k = 63.
        OwedIndexRow{"Avi10", [] { return TinyVideoAndAudio(false, false, 0); }, 8, true, 63},
        // ix00 and ix01 (64 + 8 k) and idx1 (8 + 16 k): 72 + 24 k > 1000 from k = 39.
        OwedIndexRow{"OpenDml", [] { return TinyVideoAndAudio(false, true, 0); }, 8, true, 39},
        // One chunk per segment: each finished segment's index is written
        // at its checkpoint, so only the current one's is ever owed.
        OwedIndexRow{"OpenDmlFinishedSegments", [] { return AudioOnly(true, kHugeReserveRate); },
                     kRollingSample, false, 0}),
    [](const testing::TestParamInfo<OwedIndexRow>& i) { return std::string(i.param.name); });

// Free space is asked after every 4 MiB written (or 32 of the largest
// chunks) while the answer is far above the floor, and at every sample once
// it comes within the margin, which grows with that bound.
TEST(AviFileLimits, AsksForFreeSpaceOnlyWhenItMayMatter) {
  const uint64_t mib = 1u << 20;
  struct Case {
    uint32_t chunk;  // whole chunk bytes
    int count;
    uint64_t freeBytes;
    uint64_t atLeast, atMost;
  } cases[] = {
      {16384, 1024, uint64_t(1) << 40, 4, 5},           // 16 MiB
      {16384, 1024, 0x2FFFFFF + 10 * mib, 1024, 1024},  // within 16 MiB
      {1 << 20, 96, uint64_t(1) << 40, 3, 5},           // every 32 MiB, not every 4
      {1 << 20, 96, 0x2FFFFFF + 40 * mib, 96, 96},      // within 32 + 16 MiB
  };
  for (const Case& k : cases) {
    FaultInjector seam;
    seam.SetFreeBytes(k.freeBytes);
    Capture c(AudioOnly(true, 8000));
    ASSERT_TRUE(c.opened());
    for (int i = 0; i < k.count; ++i) ASSERT_EQ(0u, c.Write(k.chunk - 8)) << i;
    EXPECT_LE(seam.freeQueries(), k.atMost) << k.chunk << " " << k.freeBytes;
    EXPECT_GE(seam.freeQueries(), k.atLeast) << k.chunk << " " << k.freeBytes;
    EXPECT_TRUE(c.Close());
  }
}

// Whatever little is written, the answer is at most a second old: other
// writers may fill the volume meanwhile. A fast stream reads the clock
// only every 16th sample, so after a pause it asks within 16 samples.
TEST(AviFileLimits, AsksForFreeSpaceAgainAfterASecond) {
  struct Case {
    int before;  // samples in a burst ahead of the pause
    int within;  // samples after it that may pass without the question
  } cases[] = {{1, 1}, {200, 16}};
  for (const Case& k : cases) {
    FaultInjector seam;
    seam.SetFreeBytes(uint64_t(1) << 40);
    Capture c(AudioOnly(true, 8000));
    ASSERT_TRUE(c.opened());
    for (int i = 0; i < k.before; ++i) ASSERT_EQ(0u, c.Write(64));
    const uint64_t before = seam.freeQueries();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    int after = 0;
    while (seam.freeQueries() == before && after < 100) {
      ASSERT_EQ(0u, c.Write(64));
      ++after;
    }
    EXPECT_GE(after, 1) << k.before;
    EXPECT_LE(after, k.within) << k.before;
    EXPECT_EQ(before + 1, seam.freeQueries()) << k.before;
    EXPECT_TRUE(c.Close());
  }
}

// Large frames on a real volume that another writer fills as fast as the
// capture: free space is asked only every 32 frames far from the floor, and
// still 2 comes on the frame where the volume's free space falls below the
// floor and the idx1 owed.
TEST(AviFileLimits, LargeFramesBesideAnotherWriterGive2OnTime) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs a tmpfs mount: native build only";
#else
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  // Both together take 64 MiB between two questions: volume sizes 16 MiB
  // apart put the last question before the floor everywhere in that span.
  for (int volumeMiB : {200, 216, 232, 248}) {
    SCOPED_TRACE(volumeMiB);
    TestMount m;
    const std::string& volume = m.volume;
    if (!m.Mount("mount -t tmpfs -o size=" + std::to_string(volumeMiB) + "m tmpfs '" + volume +
                 "' 2>/dev/null"))
      GTEST_SKIP() << "mount -t tmpfs failed: " << volume;

    FaultInjector seam;  // counts the questions; the answers are the volume's
    Orvella::Param* param = CreateParam(Orvella::YUY2, true, 512, 1024, false);
    IOrvella* writer = CreateOrvella();
    fs::path file = fs::path(volume) / "large.avi";
    ASSERT_TRUE(writer->Open(file.wstring().c_str(), *param));
    std::vector<uint8_t> frame((1 << 20) - 8, 0x40);
    FILE* other = fopen((fs::path(volume) / "other").c_str(), "wb");
    ASSERT_NE(nullptr, other);
    const uint64_t mib = 1 << 20;
    int warned = 0;
    uint64_t queriesFar = 0;
    for (int k = 1; k <= 200 && warned == 0; ++k) {
      ASSERT_EQ(frame.size(), fwrite(frame.data(), 1, frame.size(), other));
      ASSERT_EQ(0, fflush(other));
      uint32_t result = writer->Write(frame.data(), static_cast<uint32_t>(frame.size()), 0);
      struct statvfs v;
      ASSERT_EQ(0, statvfs(volume.c_str(), &v));
      uint64_t free = uint64_t(v.f_bavail) * v.f_frsize;
      uint64_t floor = 0x2FFFFFF + 8 + 16 * uint64_t(k);
      if (free > floor + 100 * mib) queriesFar = seam.freeQueries();
      if (result == 2) {
        EXPECT_LT(free, floor + mib) << k;
        warned = k;
      } else {
        ASSERT_EQ(0u, result) << k;
        EXPECT_GE(free + mib, floor) << k;
      }
    }
    fclose(other);
    EXPECT_GT(warned, 30);
    EXPECT_LE(queriesFar, 3u);
    EXPECT_TRUE(writer->Close());
    writer->Release();
    param->Release();
  }
#endif
}

// ---- Rollover --------------------------------------------------------------

struct FrameRolloverRow {
  const char* name;
  bool ntsc;
  unsigned long chunkRate;
  unsigned frames;    // video and audio chunk pairs written
  size_t firstPairs;  // pairs in the first segment; all of them when equal
};

void PrintTo(const FrameRolloverRow& row, std::ostream* os) { *os << row.name; }

class AviFileFrameRollover : public testing::TestWithParam<FrameRolloverRow> {};

// Tiny chunks, so that only the frame count can roll the file over.
TEST_P(AviFileFrameRollover, OpensAvixAfterTheLastFrameOfASegment) {
  const FrameRolloverRow& row = GetParam();
  // The free-space query is not under test here, and under Wine each one
  // costs a server round trip: 60000 of them would dominate the suite.
  FaultInjector seam;
  seam.SetFreeBytes(uint64_t(1) << 40);
  Capture c(TinyVideoAndAudio(row.ntsc, true, row.chunkRate));
  ASSERT_TRUE(c.opened());
  for (unsigned i = 0; i < row.frames; ++i) {
    ASSERT_EQ(0u, c.Write(8, 0)) << i;
    ASSERT_EQ(0u, c.Write(4, 1)) << i;
  }
  EXPECT_TRUE(c.Close());
  std::vector<uint8_t> bytes = c.Bytes();
  std::vector<Segment> segments = Walk(bytes);
  bool rolled = row.firstPairs < row.frames;
  ASSERT_EQ(rolled ? 2u : 1u, segments.size());
  std::vector<Chunk> first = segments[0].Samples();
  ASSERT_EQ(2 * row.firstPairs, first.size());
  EXPECT_EQ("01wb", first.back().id);
  if (!rolled) return;
  EXPECT_EQ("AVIX", segments[1].form);
  std::vector<Chunk> second = segments[1].Samples();
  ASSERT_EQ(2 * (row.frames - row.firstPairs), second.size());
  EXPECT_EQ("00db", second.front().id);
  EXPECT_EQ(AvixDataOffset(segments[1].at), second.front().at);
}

INSTANTIATE_TEST_SUITE_P(Table, AviFileFrameRollover,
                         testing::Values(FrameRolloverRow{"Ntsc", true, 0, 15001, 15000},
                                         FrameRolloverRow{"Pal", false, 0, 12501, 12500},
                                         FrameRolloverRow{"NonzeroChunkRateCountsNoFrames",
                                                          true, 30000, 15001, 15001}),
                         [](const testing::TestParamInfo<FrameRolloverRow>& i) {
                           return std::string(i.param.name);
                         });

// Several audio streams: a segment still holds 12500 PAL frames, counted by
// the last audio stream's chunks.
TEST(AviFileFrameRollover, SeveralAudioStreamsCountFramesOnce) {
  for (int audio : {2, 3}) {
    SCOPED_TRACE(audio);
    FaultInjector seam;
    seam.SetFreeBytes(uint64_t(1) << 40);  // fast under Wine
    Orvella::Param* param = CreateParam(Orvella::YUY2, false, 2, 2, true);
    for (int k = 0; k < audio; ++k) ASSERT_TRUE(param->SetAudioParam(2, 48000, 16, 0));
    Capture c(param);
    ASSERT_TRUE(c.opened());
    for (unsigned i = 0; i < 12501; ++i) {
      ASSERT_EQ(0u, c.Write(8, 0)) << i;
      for (int k = 1; k <= audio; ++k) ASSERT_EQ(0u, c.Write(4, static_cast<uint8_t>(k))) << i;
    }
    EXPECT_TRUE(c.Close());
    std::vector<Segment> segments = Walk(c.Bytes());
    ASSERT_EQ(2u, segments.size());
    EXPECT_EQ(12500u * (1 + audio), segments[0].Samples().size());
    EXPECT_EQ(1u + audio, segments[1].Samples().size());
  }
}

// The size limit, exactly: X = 0x7FFFFFFE stays, one chunk more rolls over;
// the new segment begins at the old one's projected end T and may reach
// T + 0x7FFFFFFF.
TEST(AviFileSizeRollover, NewSegmentStartsAtTheProjectedEndWithItsOwnLimit) {
  Orvella::Param* probe = AudioOnly(true, 1000);
  const uint64_t d = FirstDataOffset(*probe);
  probe->Release();
  const uint64_t limit = 0x7FFFFFFF;
  // One chunk in the first segment: T = D + 8 + s + ix00 + idx1.
  const uint64_t firstFixed = d + 8 + StandardIndexBytes(1, 1) + LegacyIndexBytes(1);
  const unsigned long rate = static_cast<unsigned long>((limit - firstFixed - 8 - 4096) / 1000);
  const uint64_t reserve = uint64_t(rate) * 1000 + 8;
  Capture c(AudioOnly(true, rate));
  ASSERT_TRUE(c.opened());

  // Every position is even (odd chunks are padded): limit - 1 is the last X
  // that stays.
  const uint64_t s1 = limit - reserve - firstFixed - 1;
  EXPECT_EQ(0u, c.Write(static_cast<uint32_t>(s1)));
  EXPECT_EQ(0u, c.Write(8));  // past it: rollover
  const uint64_t t0 = d + 8 + s1 + 16 + StandardIndexBytes(2, 1) + LegacyIndexBytes(2);

  const uint64_t d1 = AvixDataOffset(t0);
  const uint64_t s3 = t0 + limit - reserve - (d1 + 8 + StandardIndexBytes(1, 1)) - 1;
  EXPECT_EQ(0u, c.Write(static_cast<uint32_t>(s3)));  // at T0 + limit - 1
  EXPECT_EQ(0u, c.Write(8));                          // past it: rollover
  const uint64_t t1 = d1 + 8 + s3 + 16 + StandardIndexBytes(2, 1);
  EXPECT_EQ(0u, c.Write(8));
  EXPECT_TRUE(c.Close());

  std::vector<uint8_t> bytes = c.Bytes();
  std::vector<Segment> segments = Walk(bytes);
  ASSERT_EQ(3u, segments.size());
  EXPECT_EQ(t0, segments[1].at);
  EXPECT_EQ(t1, segments[2].at);
  EXPECT_EQ(2u, segments[0].Samples().size());
  EXPECT_EQ(2u, segments[1].Samples().size());
  ASSERT_EQ(1u, segments[2].Samples().size());
  EXPECT_EQ(d1, segments[1].Samples()[0].at);
  EXPECT_EQ(AvixDataOffset(t1), segments[2].Samples()[0].at);
}

TEST(AviFileSizeRollover, DecidedByTheLastSampleCreatesNoSegment) {
  Capture c(AudioOnly(true, kHugeReserveRate));
  EXPECT_EQ(0u, c.Write(kRollingSample));
  EXPECT_EQ(0u, c.Write(kRollingSample));  // second segment, rollover decided again
  EXPECT_TRUE(c.Close());
  std::vector<uint8_t> bytes = c.Bytes();
  std::vector<Segment> segments = Walk(bytes);  // covers the file to its last byte
  EXPECT_EQ(2u, segments.size());
}

// A warning goes back, but the rollover is decided all the same.
struct WarningRow {
  const char* name;
  uint32_t expected;
  bool notNtfs;  // else: no free space
  unsigned long bytesPerSec;
};

void PrintTo(const WarningRow& row, std::ostream* os) { *os << row.name; }

class AviFileRolloverUnderWarning : public testing::TestWithParam<WarningRow> {};

TEST_P(AviFileRolloverUnderWarning, StillRollsOver) {
  const WarningRow& row = GetParam();
  FaultInjector seam;
  if (row.notNtfs)
    seam.SetNtfs(false);
  else
    seam.SetFreeBytes(0);
  Capture c(AudioOnly(true, row.bytesPerSec));
  ASSERT_TRUE(c.opened());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(row.expected, c.Write(kRollingSample)) << i;
  EXPECT_TRUE(c.Close());
  std::vector<Segment> segments = Walk(c.Bytes());
  ASSERT_EQ(3u, segments.size());
  for (const Segment& s : segments) EXPECT_EQ(1u, s.Samples().size());
}

INSTANTIATE_TEST_SUITE_P(Table, AviFileRolloverUnderWarning,
                         testing::Values(WarningRow{"DiskNearlyFull", 2, false, kHugeReserveRate},
                                         // reserve 4194300008: past 0xFA000001 at once
                                         WarningRow{"NotNtfs", 3, true, 4194300}),
                         [](const testing::TestParamInfo<WarningRow>& i) {
                           return std::string(i.param.name);
                         });

// The 1022nd segment is the last: the Write that would start the next gets
// 5 and writes nothing, and so does every Write after it.
TEST(AviFileSegmentCap, StopsAt1022Segments) {
  Capture c(AudioOnly(true, kHugeReserveRate));
  ASSERT_TRUE(c.opened());
  for (int i = 0; i < 1022; ++i) ASSERT_EQ(0u, c.Write(kRollingSample)) << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(5u, c.Write(kRollingSample));
  EXPECT_EQ(6u, c.Write(0)) << "argument check first";
  EXPECT_TRUE(c.Close());
  std::vector<uint8_t> bytes = c.Bytes();
  std::vector<Segment> segments = Walk(bytes);
  ASSERT_EQ(1022u, segments.size());
  for (size_t j = 0; j < segments.size(); ++j) {
    EXPECT_EQ(j == 0 ? "AVI " : "AVIX", segments[j].form);
    EXPECT_EQ(1u, segments[j].Samples().size()) << j;
  }
  const Chunk* indx = segments[0].Find("indx");
  ASSERT_NE(nullptr, indx);
  EXPECT_EQ(1022u, EntriesInUse(bytes, *indx));
}

// ---- Failed chunk writes ---------------------------------------------------

struct FailedChunkRow {
  const char* name;
  uint64_t call;  // 1: the chunk header, 2: the data
  FaultInjector::Mode mode;
  bool seekBackFails;
  bool writeAfter;
};

void PrintTo(const FailedChunkRow& row, std::ostream* os) { *os << row.name; }

class AviFileFailedChunk
    : public testing::TestWithParam<std::tuple<bool, FailedChunkRow>> {};

// The failed chunk leaves no index entry, and the next one takes its place;
// bytes it left past the end are cut off at close.
TEST_P(AviFileFailedChunk, LeavesNoTrace) {
  const bool openDml = std::get<0>(GetParam());
  const FailedChunkRow& row = std::get<1>(GetParam());
  FaultInjector seam;
  Capture c(TinyVideoAndAudio(true, openDml, 0));
  ASSERT_TRUE(c.opened());
  EXPECT_EQ(0u, c.Write(8, 0, 0x11));
  EXPECT_EQ(0u, c.Write(1000, 1, 0x22));
  uint64_t base = seam.calls();
  seam.FailCall(base + row.call, row.mode);
  if (row.seekBackFails) seam.FailFrom(base + row.call + 1);
  EXPECT_EQ(1u, c.Write(3000, 1, 0x33));
  seam.FailFrom(0);
  EXPECT_TRUE(seam.fired());
  if (row.writeAfter) {
    EXPECT_EQ(0u, c.Write(8, 0, 0x44));
  }
  EXPECT_TRUE(c.Close());

  std::vector<uint8_t> bytes = c.Bytes();
  std::vector<Segment> segments = Walk(bytes);  // nothing past the last index
  ASSERT_EQ(1u, segments.size());
  std::vector<Chunk> samples = segments[0].Samples();
  ASSERT_EQ(row.writeAfter ? 3u : 2u, samples.size());
  std::vector<LegacyRecord> records = LegacyRecords(bytes, segments[0]);
  ASSERT_EQ(samples.size(), records.size());
  for (const LegacyRecord& r : records) EXPECT_NE(3000u, r.size);
  if (row.writeAfter) {
    EXPECT_EQ(samples[1].at + 8 + 1000, samples[2].at) << "where the failed chunk began";
    EXPECT_EQ("00db", samples[2].id);
    EXPECT_EQ(0x44, bytes[samples[2].at + 8]);
  }
  if (openDml) {
    const Chunk* ix01 = segments[0].Find("ix01");
    ASSERT_NE(nullptr, ix01);
    EXPECT_EQ(1u, EntriesInUse(bytes, *ix01));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AviFileFailedChunk,
    testing::Combine(
        testing::Bool(),
        testing::Values(FailedChunkRow{"HeaderFails", 1, FaultInjector::kFail, false, true},
                        FailedChunkRow{"HeaderShort", 1, FaultInjector::kShort, false, true},
                        FailedChunkRow{"DataFails", 2, FaultInjector::kFail, false, true},
                        FailedChunkRow{"DataShort", 2, FaultInjector::kShort, false, true},
                        FailedChunkRow{"DataShortSeekBackFails", 2, FaultInjector::kShort, true,
                                       true},
                        FailedChunkRow{"DataShortLastBeforeClose", 2, FaultInjector::kShort,
                                       false, false},
                        FailedChunkRow{"DataShortSeekBackFailsLast", 2, FaultInjector::kShort,
                                       true, false})),
    [](const testing::TestParamInfo<std::tuple<bool, FailedChunkRow>>& i) {
      return std::string(std::get<0>(i.param) ? "OpenDml" : "Avi10") +
             std::get<1>(i.param).name;
    });

// ---- Failed rollover -------------------------------------------------------

// The seek to a new segment's data offset fails once or twice; the next
// Write retries, and Close writes both segments.
TEST(AviFileFailedRollover, NextWriteRetriesAndCloseWritesEverySegment) {
  for (int failures : {1, 2}) {
    SCOPED_TRACE(failures);
    FaultInjector seam;
    Capture c(AudioOnly(true, kHugeReserveRate));
    EXPECT_EQ(0u, c.Write(kRollingSample, 0, 0x11));
    for (int i = 0; i < failures; ++i) {
      seam.FailCall(seam.calls() + 1, FaultInjector::kFail);
      EXPECT_EQ(1u, c.Write(kRollingSample, 0, 0x22));
    }
    EXPECT_EQ(0u, c.Write(kRollingSample, 0, 0x33));
    EXPECT_TRUE(c.Close());
    std::vector<uint8_t> bytes = c.Bytes();
    std::vector<Segment> segments = Walk(bytes);
    ASSERT_EQ(2u, segments.size());
    uint64_t t0 = FirstDataOffset(c.param()) + 8 + kRollingSample + StandardIndexBytes(1, 1) +
                  LegacyIndexBytes(1);
    EXPECT_EQ(t0, segments[1].at);
    ASSERT_EQ(1u, segments[1].Samples().size());
    EXPECT_EQ(0x33, bytes[segments[1].Samples()[0].at + 8]);
    const Chunk* indx = segments[0].Find("indx");
    ASSERT_NE(nullptr, indx);
    EXPECT_EQ(2u, EntriesInUse(bytes, *indx));
  }
}

// The new segment was started, but its first chunk failed or was refused,
// and the host closes: the segments that hold chunks are still written.
TEST(AviFileFailedRollover, FirstChunkOfTheNewSegmentFailsThenClose) {
  struct Case {
    const char* name;
    uint64_t call;  // after the new segment's headers: 1 header, 2 data
    uint32_t size;
  };
  const Case cases[] = {{"HeaderShort", 1, kRollingSample},
                        {"DataShort", 2, kRollingSample},
                        {"PastRiffSize", 0, 0xFFFFFFF0u}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    FaultInjector seam;
    Capture c(AudioOnly(true, kHugeReserveRate));
    EXPECT_EQ(0u, c.Write(kRollingSample));
    if (k.call)
      seam.FailCall(seam.calls() + kSegmentStartCalls + k.call, FaultInjector::kShort);
    std::vector<uint8_t> data(kRollingSample, 0x22);  // a refused size is never read
    EXPECT_EQ(1u, c.writer().Write(data.data(), k.size, 0));
    EXPECT_EQ(k.call != 0, seam.fired());
    EXPECT_TRUE(c.Close());
    std::vector<Segment> segments = Walk(c.Bytes());
    EXPECT_EQ(1u, segments.size());
    for (const Segment& s : segments) EXPECT_EQ(1u, s.Samples().size());
  }
}

// ---- 32-bit sizes ----------------------------------------------------------

// An OpenDML standard index entry keeps bit 31 of its size for "not a key
// frame", so a chunk of 2 GiB or more is refused (its buffer is never read)
// and the chunks around it stay indexed.
TEST(AviFileOpenDmlChunkLimit, RefusesAChunkOf2GiB) {
  Capture c(AudioOnly(true, 8000));
  ASSERT_TRUE(c.opened());
  EXPECT_EQ(0u, c.Write(64, 0, 0x11));
  uint8_t small[16] = {0};
  {
    FaultInjector seam;
    EXPECT_EQ(1u, c.writer().Write(small, 0x80000000u, 0));
    EXPECT_EQ(0u, seam.calls());  // refused before a byte is written
  }
  EXPECT_EQ(0u, c.Write(64, 0, 0x22));
  EXPECT_TRUE(c.Close());
  std::vector<uint8_t> bytes = c.Bytes();
  std::vector<Segment> segments = Walk(bytes);
  ASSERT_EQ(1u, segments.size());
  std::vector<Chunk> samples = segments[0].Samples();
  ASSERT_EQ(2u, samples.size());
  EXPECT_EQ(0x22, bytes[samples[1].at + 8]);
}

// AVI 1.0 goes on after result 4, but a chunk that would take the RIFF size
// past 32 bits is refused (its buffer is never read) and the file stays valid.
TEST(AviFileAvi10Limit, KeepsWritingAfter4ButRefusesAChunkPast32Bits) {
  Capture c(AudioOnly(false, kHugeReserveRate));
  ASSERT_TRUE(c.opened());
  EXPECT_EQ(4u, c.Write(kRollingSample, 0, 0x11));
  EXPECT_EQ(4u, c.Write(kRollingSample, 0, 0x22));
  uint8_t small[16] = {0};
  EXPECT_EQ(1u, c.writer().Write(small, 0xFFFFFFF0u, 0));
  EXPECT_EQ(4u, c.Write(kRollingSample, 0, 0x33));
  EXPECT_TRUE(c.Close());
  std::vector<uint8_t> bytes = c.Bytes();
  std::vector<Segment> segments = Walk(bytes);
  ASSERT_EQ(1u, segments.size());
  EXPECT_EQ(bytes.size() - 8, segments[0].size);
  std::vector<Chunk> samples = segments[0].Samples();
  ASSERT_EQ(3u, samples.size());
  EXPECT_EQ(0x33, bytes[samples[2].at + 8]);
  EXPECT_EQ(3u, LegacyRecords(bytes, segments[0]).size());
}

// ---- Allocation failures -----------------------------------------------------

class AviFileAllocation : public testing::Test {
 protected:
  void SetUp() override {
    if (!AllocationFailsOnRequest()) GTEST_SKIP() << "allocator replaced by a memory checker";
  }
};

// Open with the n-th allocation failing, for every n it reaches: false, no
// file kept open, and no exception.
TEST_F(AviFileAllocation, OpenFailsCleanlyAtEveryAllocation) {
  for (bool narrow : {false, true}) {
    TempDir dir;
    const std::string narrowPath = dir.file("a.avi").string();
    const std::wstring widePath = dir.file("a.avi").wstring();
    Orvella::Param* param = TinyVideoAndAudio(true, true, 0);
    IOrvella* writer = CreateOrvella();
    long n = 1;
    for (;; ++n) {
      bool opened, fired;
      {
        AllocationFault fault(n);
        opened = narrow ? writer->Open(narrowPath.c_str(), *param)
                        : writer->Open(widePath.c_str(), *param);
        fired = fault.fired();
      }
      if (!fired) {
        EXPECT_TRUE(opened);
        break;
      }
      EXPECT_FALSE(opened) << "allocation " << n;
      uint8_t frame[8] = {0};
      EXPECT_EQ(7u, writer->Write(frame, 8, 0)) << "allocation " << n;
      ASSERT_LT(n, 10000);
    }
    EXPECT_GT(n, 3);
    EXPECT_TRUE(writer->Close());
    writer->Release();
    param->Release();
  }
}

// An index entry that cannot be stored: 1, nothing written, and the next
// sample is written as usual. Also when the list grows past a block.
TEST_F(AviFileAllocation, EntryThatCannotBeStoredIsNotWritten) {
  for (int before : {0, 4096}) {
    for (long n = 1;; ++n) {
      FaultInjector seam;
      seam.SetFreeBytes(uint64_t(1) << 40);  // fast under Wine
      Capture c(TinyVideoAndAudio(true, true, 0));
      ASSERT_TRUE(c.opened());
      for (int i = 0; i < before; ++i) ASSERT_EQ(0u, c.Write(4, 1));
      uint64_t writes = seam.writes();
      uint32_t result;
      bool fired;
      {
        AllocationFault fault(n);
        result = c.Write(8, 0);
        fired = fault.fired();
      }
      if (!fired) {
        EXPECT_EQ(0u, result);
        break;
      }
      EXPECT_EQ(1u, result) << "allocation " << n;
      EXPECT_EQ(writes, seam.writes());
      EXPECT_EQ(0u, c.Write(8, 0));
      EXPECT_TRUE(c.Close());
      std::vector<Segment> segments = Walk(c.Bytes());
      ASSERT_EQ(1u, segments.size());
      EXPECT_EQ(static_cast<size_t>(before + 1), segments[0].Samples().size());
      ASSERT_LT(n, 100);
    }
  }
}

// A rollover whose segment cannot be allocated (5) or whose first entry
// cannot be stored (1): the host may retry or close; either way every
// segment that holds chunks is written.
TEST_F(AviFileAllocation, RolloverThatCannotAllocate) {
  bool saw5 = false;
  for (bool retry : {true, false}) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << "retry " << retry << " allocation " << n);
      Capture c(AudioOnly(true, kHugeReserveRate));
      ASSERT_EQ(0u, c.Write(kRollingSample));
      uint32_t result;
      bool fired;
      {
        AllocationFault fault(n);
        result = c.Write(kRollingSample);
        fired = fault.fired();
      }
      if (!fired) {
        EXPECT_EQ(0u, result);
        break;
      }
      EXPECT_TRUE(result == 5 || result == 1) << result;
      saw5 = saw5 || result == 5;
      if (retry) {
        EXPECT_EQ(0u, c.Write(kRollingSample));
      }
      EXPECT_TRUE(c.Close());
      std::vector<Segment> segments = Walk(c.Bytes());
      EXPECT_EQ(retry ? 2u : 1u, segments.size());
      for (const Segment& s : segments) EXPECT_EQ(1u, s.Samples().size());
      ASSERT_LT(n, 100);
    }
  }
  EXPECT_TRUE(saw5);
}

// Close with the n-th allocation failing: false, no exception, and the
// writer is closed.
TEST_F(AviFileAllocation, CloseReportsAnAllocationItCouldNotMake) {
  for (long n = 1;; ++n) {
    Capture c(AudioOnly(true, kHugeReserveRate));
    ASSERT_EQ(0u, c.Write(kRollingSample));
    ASSERT_EQ(0u, c.Write(kRollingSample));
    bool closed, fired;
    {
      AllocationFault fault(n);
      closed = c.Close();
      fired = fault.fired();
    }
    if (!fired) {
      EXPECT_TRUE(closed);
      EXPECT_EQ(2u, Walk(c.Bytes()).size());
      break;
    }
    EXPECT_FALSE(closed) << "allocation " << n;
    EXPECT_EQ(7u, c.Write(8));
    ASSERT_LT(n, 100);
  }
}

}  // namespace
