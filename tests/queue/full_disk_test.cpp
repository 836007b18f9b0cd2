// A real full disk under the queue (a small tmpfs mounted by the test, root
// only): the host learns of the failure from a later call, Close tells the
// truth, and the file (repaired when Close failed) holds exactly the chunks
// the progress call counted in the file, byte for byte, in the order the
// host queued them.
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "capi_files.h"
#include "support/test_support.h"

namespace queue_test {
namespace {

namespace fs = std::filesystem;
using orvella_test::Code;
using orvella_test::U32;

struct FileChunk {
  unsigned stream;
  std::vector<uint8_t> bytes;
};

// The sample chunks of an AVI 1.0 file's "movi" list, in file order.
std::vector<FileChunk> MoviChunks(const std::vector<uint8_t>& f) {
  std::vector<FileChunk> out;
  uint64_t movi = capi_test::FindList(f, 12, "movi");
  if (movi == 0) return out;
  uint64_t end = std::min<uint64_t>(f.size(), movi + 8 + U32(f, movi + 4));
  for (uint64_t at = movi + 12; at + 8 <= end;) {
    std::string id = Code(f, at);
    uint32_t size = U32(f, at + 4);
    if (at + 8 + size > f.size()) break;
    if (id[0] >= '0' && id[0] <= '9' && (id.substr(2) == "dc" || id.substr(2) == "db" ||
                                         id.substr(2) == "wb"))
      out.push_back(FileChunk{unsigned((id[0] - '0') * 10 + (id[1] - '0')),
                              std::vector<uint8_t>(f.begin() + at + 8, f.begin() + at + 8 + size)});
    at += 8 + size + (size & 1);
  }
  return out;
}

TEST(QueuedFullDisk, FileHoldsWhatProgressCounted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs";
  orvella_test::TempDir dir;
  fs::path mnt = dir.file("mnt");
  fs::create_directory(mnt);
  ASSERT_EQ(0, mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=2m")) << strerror(errno);
  struct Unmount {
    fs::path p;
    ~Unmount() { umount2(p.c_str(), MNT_DETACH); }
  } unmount{mnt};
  fs::path file = mnt / "capture.avi";

  capi_test::DescPtr d = capi_test::MakeDesc(false);
  ASSERT_EQ(ORVELLA_OK, orvella_desc_set_video(d.get(), ORVELLA_FOURCC('M', 'J', 'P', 'G'), 320,
                                               240, 24, 25, 1, 0, nullptr, 0));
  ASSERT_EQ(ORVELLA_OK, orvella_desc_add_pcm(d.get(), 2, 48000, 16, 0));
  orvella_test::FaultInjector floorHidden;  // only the failures of the disk itself
  floorHidden.SetFreeBytes(uint64_t(1) << 40);
  orvella_writer* w = nullptr;
  ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  ASSERT_EQ(ORVELLA_OK, orvella_set_queue(w, 1 << 18, ORVELLA_QUEUE_WAIT));
  ASSERT_EQ(ORVELLA_OK, orvella_open(w, file.u8string().c_str(), d.get()));
  // Accepted calls: their stream and bytes, in order.
  std::vector<FileChunk> accepted;
  int error = ORVELLA_OK;
  for (uint32_t i = 0; i < 2000 && error == ORVELLA_OK; ++i) {
    unsigned stream = i % 2;
    uint32_t size = stream ? 7680 : 4001 + (i * 97) % 9000;
    std::vector<uint8_t> b = capi_test::ChunkBytes(i, size);
    int rc = orvella_write(w, stream, b.data(), size, 0);
    if (rc == ORVELLA_OK) {
      accepted.push_back(FileChunk{stream, b});
    } else {
      error = rc;
    }
  }
  EXPECT_EQ(ORVELLA_ERR_IO, error) << "the disk never filled";
  int closeStatus = orvella_close(w);
  orvella_progress p;
  ASSERT_EQ(ORVELLA_OK, orvella_get_progress(w, &p));
  orvella_writer_release(w);
  EXPECT_TRUE(closeStatus == ORVELLA_OK || closeStatus == ORVELLA_ERR_CLOSE ||
              closeStatus == ORVELLA_ERR_IO)
      << closeStatus;
  EXPECT_LT(p.chunks_in_file, accepted.size());

  // Read where there is room; a failed close is repaired first.
  fs::path copy = dir.file("capture.avi");
  fs::copy_file(file, copy);
  if (closeStatus == ORVELLA_ERR_CLOSE) {
    orvella_recovery_report report;
    ASSERT_EQ(ORVELLA_OK, orvella_recover(copy.u8string().c_str(), 0, &report)) << report.message;
  }
  std::vector<FileChunk> held = MoviChunks(orvella_test::ReadAll(copy));
  uint32_t perStream[2] = {0, 0};
  size_t next = 0;
  for (const FileChunk& c : held) {
    ASSERT_LT(c.stream, 2u);
    ++perStream[c.stream];
    while (next < accepted.size() && accepted[next].bytes != c.bytes) ++next;
    ASSERT_LT(next, accepted.size()) << "a chunk in the file that no call accepted, or out of order";
    EXPECT_EQ(accepted[next].stream, c.stream);
    ++next;
  }
  if (closeStatus == ORVELLA_OK) {
    EXPECT_EQ(p.chunks[0], perStream[0]);
    EXPECT_EQ(p.chunks[1], perStream[1]);
  } else {
    // A repair may keep a chunk whose call failed only in its pad byte, never lose one.
    EXPECT_GE(perStream[0], p.chunks[0]);
    EXPECT_GE(perStream[1], p.chunks[1]);
  }
  printf("[ figures  ] %zu chunks accepted, %llu in the file, close %d\n", accepted.size(),
         static_cast<unsigned long long>(p.chunks_in_file), closeStatus);
}

}  // namespace
}  // namespace queue_test
