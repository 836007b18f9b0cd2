// Chunks larger than the declared formats lead the limits to expect: the
// segment that could not hold one ends before it. The chunks' data is left
// as holes in the real file, so gigabytes cost no disk.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "capture_fixtures.h"
#include "orvella.h"
#include "platform/os.h"
#include "support/os_hooks.h"
#include "support/test_support.h"

using namespace orvella_test;

namespace {

// Writes of 1 MiB or more move the file position instead of writing: the
// library never reads what it hands to a write it believes succeeded.
class HoleWrites : public orvella_test::OsHooks<HoleWrites> {
 private:
  friend class orvella_test::OsHooks<HoleWrites>;
  static bool Seek(orvella::os::FileHandle f, uint64_t offset) {
    if (!orvella::os::RealSeek(f, offset)) return false;
    Self()->position_ = offset;
    return true;
  }
  static bool Write(orvella::os::FileHandle f, const void* data, uint32_t size) {
    Self()->position_ += size;
    if (size >= (1u << 20)) return orvella::os::RealSeek(f, Self()->position_);
    return orvella::os::RealWrite(f, data, size);
  }
  static bool Free(orvella::os::FileHandle, const wchar_t*, uint64_t* bytes) {
    *bytes = uint64_t(1) << 50;
    return true;
  }
  static bool Ntfs(const wchar_t*) { return true; }

  uint64_t position_ = 0;
};

// n bytes of the file at `at`.
std::vector<uint8_t> ReadAt(const fs::path& file, uint64_t at, size_t n) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(at));
  std::vector<uint8_t> bytes(n);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// Two chunks of 1.5e9 bytes against a declared chunk of 8 MB: the second
// goes into a new segment, and every RIFF stays within 0x7FFFFFFF bytes.
TEST(AviFileSegmentLimit, ChunkLargerThanTheReserveRollsOverFirst) {
  const uint32_t big = 1500000000u;
  uint8_t small[16] = {0};
  fs::path path;
  {
    HoleWrites holes;
    Capture c(AudioOnly(true, 8000));
    ASSERT_TRUE(c.opened());
    path = c.path();
    EXPECT_EQ(0u, c.Write(64, 0, 0x11));
    EXPECT_EQ(0u, c.writer().Write(small, big, 0));
    EXPECT_EQ(0u, c.writer().Write(small, big, 0));
    EXPECT_EQ(0u, c.Write(64, 0, 0x22));
    EXPECT_TRUE(c.Close());

    uint64_t at = 0;
    std::vector<uint64_t> sizes;
    const uint64_t length = fs::file_size(path);
    while (at < length && sizes.size() < 4) {
      std::vector<uint8_t> head = ReadAt(path, at, 12);
      ASSERT_EQ(12u, head.size()) << at;
      EXPECT_EQ("RIFF", Code(head, 0)) << at;
      EXPECT_EQ(sizes.empty() ? "AVI " : "AVIX", Code(head, 8)) << at;
      sizes.push_back(U32(head, 4));
      at += 8 + sizes.back();
    }
    EXPECT_EQ(length, at);
    ASSERT_EQ(2u, sizes.size());
    for (uint64_t s : sizes) EXPECT_LE(s + 8, 0x7FFFFFFFu);
  }
}

}  // namespace

namespace {

// The status of an AVI 1.0 capture's first chunk, of `size` bytes (a hole),
// when the declared audio chunk is `declared` bytes.
uint32_t FirstChunkStatus(unsigned long declared, uint32_t size) {
  HoleWrites holes;
  // 8-bit mono at `declared` bytes a second, one chunk a second.
  Capture c(AudioOnly(false, declared, 1000));
  EXPECT_TRUE(c.opened());
  uint8_t small[16] = {0};
  uint32_t status = c.writer().Write(small, size, 0);
  EXPECT_TRUE(c.Close());
  return status;
}

// The smallest first chunk that draws the AVI 1.0 limit's warning.
uint32_t FirstWarnedSize(unsigned long declared) {
  uint32_t written = 0x7FFFFFFFu - 400000, warned = 0x7FFFFFFFu - 8000;
  EXPECT_EQ(uint32_t(ORVELLA_WRITTEN), FirstChunkStatus(declared, written));
  EXPECT_EQ(uint32_t(ORVELLA_AVI1_LIMIT), FirstChunkStatus(declared, warned));
  while (warned - written > 1) {
    uint32_t mid = written + (warned - written) / 2;
    (FirstChunkStatus(declared, mid) == ORVELLA_WRITTEN ? written : warned) = mid;
  }
  return warned;
}

}  // namespace

// The limits expect one more chunk of the declared size, pad byte included:
// a declared chunk of odd size reserves as much as the even size after it.
// The limit (0x7FFFFFFF) is odd, so a reserve short of its pad byte leaves
// a one-byte window in which a file goes past it without the warning.
TEST(AviFileSegmentLimit, OddDeclaredChunkReservesItsPadByte) {
  const uint32_t odd = FirstWarnedSize(8001);   // 8001-byte chunks, 8009 whole
  const uint32_t even = FirstWarnedSize(8002);  // 8010 whole
  EXPECT_EQ(even, odd);
  // And a larger even reserve warns earlier: the search sees the reserve.
  EXPECT_LT(FirstWarnedSize(8004), even);
}
