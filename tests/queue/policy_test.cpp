// Full queues and late results, on a disk the test stops: the DROP policy
// turns the video frames that do not fit into dropped frames (the file is
// then the one the host would get writing those drops itself), audio waits
// under either policy until there is room, and an error met by the writer's
// thread comes back once, from the next call, which takes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "capi_files.h"
#include "platform/os.h"
#include "queue_host.h"
#include "support/test_support.h"

namespace queue_test {
namespace {

using capi_test::Chunk;
using capi_test::DescPtr;

// Writes wait at a gate while it is shut.
class StalledDisk {
 public:
  StalledDisk() {
    hooks_ = {};
    hooks_.write = &StalledDisk::Write;
    orvella::os::InstallHooks(&hooks_);
  }
  ~StalledDisk() {
    Open();
    orvella::os::InstallHooks(nullptr);
  }
  void Shut() {
    std::lock_guard<std::mutex> lock(mutex_);
    shut_ = true;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    shut_ = false;
    cv_.notify_all();
  }
  // Until a write waits at the gate.
  void WaitForStuckWrite() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [] { return stuck_ > 0; });
  }

 private:
  static bool Write(orvella::os::FileHandle f, const void* data, uint32_t size) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++stuck_;
      cv_.notify_all();
      cv_.wait(lock, [] { return !shut_; });
      --stuck_;
    }
    return orvella::os::RealWrite(f, data, size);
  }
  orvella::os::Hooks hooks_;
  static std::mutex mutex_;
  static std::condition_variable cv_;
  static bool shut_;
  static int stuck_;
};
std::mutex StalledDisk::mutex_;
std::condition_variable StalledDisk::cv_;
bool StalledDisk::shut_ = false;
int StalledDisk::stuck_ = 0;

const uint32_t kFrame = 64 * 48 * 2, kAudio = 1920;
const uint64_t kQueue = 64 * 1024;

DescPtr Uyvy() {
  DescPtr d = capi_test::MakeDesc(true);
  EXPECT_EQ(ORVELLA_OK, orvella_desc_set_video_type(d.get(), ORVELLA_TYPE_UYVY, 0, 64, 48));
  EXPECT_EQ(ORVELLA_OK, orvella_desc_add_pcm(d.get(), 2, 48000, 16, 0));
  return d;
}

struct Writer {
  orvella_writer* w = nullptr;
  Writer(const fs::path& file, const orvella_desc* d, uint64_t queue, int policy) {
    EXPECT_EQ(ORVELLA_OK, orvella_writer_create(&w));
    if (queue) {
      EXPECT_EQ(ORVELLA_OK, orvella_set_queue(w, queue, policy));
    }
    EXPECT_EQ(ORVELLA_OK, orvella_open(w, file.u8string().c_str(), d)) << orvella_writer_message(w);
  }
  ~Writer() { orvella_writer_release(w); }
  int Put(unsigned stream, size_t i, uint32_t size) {
    std::vector<uint8_t> b = capi_test::ChunkBytes(i, size);
    return orvella_write(w, stream, b.data(), size, 0);
  }
  orvella_progress Progress() {
    orvella_progress p;
    EXPECT_EQ(ORVELLA_OK, orvella_get_progress(w, &p));
    return p;
  }
};

TEST(FullQueue, DropPolicyWritesTheFramesThatDoNotFitAsDroppedFrames) {
  orvella_test::TempDir dir;
  DescPtr d = Uyvy();
  std::vector<Chunk> reference;  // what the host would have called itself
  {
    StalledDisk disk;
    Writer q(dir.file("queued.avi"), d.get(), kQueue, ORVELLA_QUEUE_DROP);
    // Audio first, then frames while the disk stands still, the last ones
    // dropped, and close with drops still held back.
    for (size_t i = 0; i < 3; ++i) {
      ASSERT_EQ(ORVELLA_OK, q.Put(1, i, kAudio));
      reference.push_back(Chunk{1, kAudio, 0, 0});
    }
    ASSERT_EQ(ORVELLA_OK, orvella_flush(q.w));
    disk.Shut();
    ASSERT_EQ(ORVELLA_OK, q.Put(0, 3, kFrame));
    reference.push_back(Chunk{0, kFrame, 0, 0});
    disk.WaitForStuckWrite();
    unsigned dropped = 0;
    for (size_t i = 4; i < 40; ++i) {
      int rc = q.Put(0, i, kFrame);
      ASSERT_TRUE(rc == ORVELLA_OK || rc == ORVELLA_WARN_QUEUE_FULL) << rc;
      dropped += rc == ORVELLA_WARN_QUEUE_FULL;
      reference.push_back(rc == ORVELLA_OK ? Chunk{0, kFrame, 0, 0} : Chunk{0, 0, 0, 1});
    }
    orvella_progress p = q.Progress();
    EXPECT_EQ(dropped, p.frames_dropped_full);
    EXPECT_GT(dropped, 20u);
    EXPECT_EQ(3u, p.chunks_in_file);
    EXPECT_LE(p.bytes_queued, kQueue);
    EXPECT_GE(p.bytes_queued, (kQueue / (kFrame + 64) - 1) * kFrame);
    EXPECT_EQ(p.bytes_queued, p.bytes_high_water);
    disk.Open();
    ASSERT_EQ(ORVELLA_OK, orvella_close(q.w)) << orvella_writer_message(q.w);
    p = q.Progress();
    EXPECT_EQ(40u, p.chunks_in_file);
    EXPECT_EQ(37u, p.chunks[0]);
  }
  // The bytes the same drops give when the host writes them.
  std::vector<uint8_t> direct;
  {
    Writer u(dir.file("direct.avi"), d.get(), 0, 0);
    for (size_t i = 0; i < reference.size(); ++i) {
      const Chunk& c = reference[i];
      ASSERT_EQ(ORVELLA_OK, c.dropped ? orvella_write_dropped(u.w, 0, 1) : u.Put(c.stream, i, c.size));
    }
    ASSERT_EQ(ORVELLA_OK, orvella_close(u.w));
  }
  std::vector<uint8_t> a = orvella_test::ReadAll(dir.file("direct.avi"));
  std::vector<uint8_t> b = orvella_test::ReadAll(dir.file("queued.avi"));
  EXPECT_TRUE(a == b) << "first difference at " << FirstDifference(a, b);
}

class AudioWaits : public ::testing::TestWithParam<int> {};

TEST_P(AudioWaits, ForRoomUnderEitherPolicy) {
  orvella_test::TempDir dir;
  DescPtr d = Uyvy();
  const size_t kChunks = 60;  // more than the queue holds
  StalledDisk disk;
  Writer q(dir.file("queued.avi"), d.get(), kQueue, GetParam());
  disk.Shut();
  std::mutex m;
  size_t written = 0;
  std::vector<int> statuses;
  std::thread host([&] {
    for (size_t i = 0; i < kChunks; ++i) {
      int rc = q.Put(1, i, kAudio);
      std::lock_guard<std::mutex> lock(m);
      statuses.push_back(rc);
      ++written;
    }
  });
  // Wait until the queue is as full as it gets; the host is then held.
  disk.WaitForStuckWrite();
  for (;;) {
    orvella_progress p = q.Progress();
    if (p.bytes_queued + 3 * (kAudio + 64) >= kQueue) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  {
    std::lock_guard<std::mutex> lock(m);
    EXPECT_LT(written, kChunks);
  }
  disk.Open();
  host.join();
  for (int rc : statuses) EXPECT_EQ(ORVELLA_OK, rc);
  ASSERT_EQ(ORVELLA_OK, orvella_close(q.w));
  orvella_progress p = q.Progress();
  EXPECT_EQ(kChunks, p.chunks[1]);
  EXPECT_EQ(0u, p.frames_dropped_full);
}

INSTANTIATE_TEST_SUITE_P(Policies, AudioWaits,
                         ::testing::Values(ORVELLA_QUEUE_WAIT, ORVELLA_QUEUE_DROP));

TEST(LateStatus, ComesBackOnceFromTheNextCallWhichTakesNothing) {
  orvella_test::TempDir dir;
  DescPtr d = Uyvy();
  orvella_test::FaultInjector faults;
  faults.SetFreeBytes(uint64_t(1) << 40);
  Writer q(dir.file("queued.avi"), d.get(), kQueue, ORVELLA_QUEUE_WAIT);
  ASSERT_EQ(ORVELLA_OK, q.Put(1, 0, kAudio));
  ASSERT_EQ(ORVELLA_OK, orvella_flush(q.w));
  // The next chunk's data write fails on the writer's thread.
  faults.FailCall(faults.calls() + 2, orvella_test::FaultInjector::kFail);
  ASSERT_EQ(ORVELLA_OK, q.Put(1, 1, kAudio));
  orvella_progress p = q.Progress();
  for (int i = 0; i < 5000 && p.status == ORVELLA_OK; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    p = q.Progress();
  }
  ASSERT_EQ(ORVELLA_ERR_IO, p.status);
  EXPECT_EQ(2u, p.chunks_accepted);
  EXPECT_EQ(1u, p.chunks_in_file);
  EXPECT_EQ(ORVELLA_ERR_IO, q.Progress().status);  // looking does not take it
  EXPECT_EQ(ORVELLA_ERR_IO, q.Put(1, 2, kAudio));
  EXPECT_NE(std::string::npos, std::string(orvella_writer_message(q.w)).find("could not be written"));
  EXPECT_EQ(2u, q.Progress().chunks_accepted);  // the refused call took nothing
  EXPECT_EQ(ORVELLA_OK, q.Progress().status);
  EXPECT_EQ(ORVELLA_OK, q.Put(1, 2, kAudio));
  EXPECT_EQ(ORVELLA_OK, orvella_close(q.w));
  EXPECT_EQ(2u, q.Progress().chunks[1]);
}

TEST(SetQueue, RefusesWhatCannotWork) {
  orvella_test::TempDir dir;
  DescPtr d = Uyvy();
  orvella_writer* w = nullptr;
  ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_set_queue(w, 100, ORVELLA_QUEUE_WAIT));
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_set_queue(w, 1 << 20, 7));
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_set_queue(nullptr, 1 << 20, ORVELLA_QUEUE_WAIT));
  EXPECT_EQ(ORVELLA_OK, orvella_set_queue(w, 1 << 20, ORVELLA_QUEUE_WAIT));
  ASSERT_EQ(ORVELLA_OK, orvella_open(w, dir.file("a.avi").u8string().c_str(), d.get()));
  EXPECT_EQ(ORVELLA_ERR_STATE, orvella_set_queue(w, 0, ORVELLA_QUEUE_WAIT));
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_write(w, 2, "x", 1, 0));
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_write_dropped(w, 1, 1));
  // What the stream's format refuses, a lent buffer included, is refused
  // before it is queued, and a refused buffer is not released.
  static int releases = 0;
  orvella_release_fn count = [](void*, const void*) { ++releases; };
  std::vector<uint8_t> odd(kAudio + 1, 0);
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_write(w, 1, odd.data(), kAudio + 1, 0));
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG,
            orvella_write_nocopy(w, 1, odd.data(), kAudio + 1, 0, count, nullptr));
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_write_nocopy(w, 0, odd.data(), 100, 0, count, nullptr));
  EXPECT_EQ(0, releases);
  // A queued file still open is drained and closed by a new open and by
  // release.
  std::vector<uint8_t> b = capi_test::ChunkBytes(0, kFrame);
  EXPECT_EQ(ORVELLA_OK, orvella_write(w, 0, b.data(), kFrame, 0));
  ASSERT_EQ(ORVELLA_OK, orvella_open(w, dir.file("b.avi").u8string().c_str(), d.get()));
  EXPECT_EQ(ORVELLA_OK, orvella_write(w, 0, b.data(), kFrame, 0));
  orvella_writer_release(w);
  for (const char* name : {"a.avi", "b.avi"}) {
    std::vector<uint8_t> f = orvella_test::ReadAll(dir.file(name));
    ASSERT_GT(f.size(), kFrame) << name;
    EXPECT_EQ(1u, capi_test::Avih(f, capi_test::kTotalFrames)) << name;
  }
}

}  // namespace
}  // namespace queue_test

namespace queue_test {
namespace {

// Frame checksums are made on the writer's thread as the chunks reach the
// file: the same checksum file as without a queue. A recording in parts
// takes no queue.
TEST(QueuedRecords, SameFrameChecksumsAndNoParts) {
  orvella_test::TempDir dir;
  DescPtr d = Uyvy();
  for (int queued = 0; queued < 2; ++queued) {
    const std::string name = queued ? "queued" : "direct";
    orvella_writer* w = nullptr;
    ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
    if (queued) {
      ASSERT_EQ(ORVELLA_OK, orvella_set_queue(w, kQueue, ORVELLA_QUEUE_WAIT));
    }
    ASSERT_EQ(ORVELLA_OK, orvella_set_frame_hashes(w, dir.file(name + ".md5").u8string().c_str(),
                                                   ORVELLA_HASH_MD5));
    ASSERT_EQ(ORVELLA_OK, orvella_open(w, dir.file(name + ".avi").u8string().c_str(), d.get()));
    for (size_t i = 0; i < 40; ++i) {
      std::vector<uint8_t> f = capi_test::ChunkBytes(i, kFrame), a = capi_test::ChunkBytes(i, kAudio);
      ASSERT_EQ(ORVELLA_OK, orvella_write(w, 0, f.data(), kFrame, 0));
      if (i % 7 == 3) {
        ASSERT_EQ(ORVELLA_OK, orvella_write_dropped(w, 0, 2));
      }
      ASSERT_EQ(ORVELLA_OK, orvella_write(w, 1, a.data(), kAudio, 0));
    }
    ASSERT_EQ(ORVELLA_OK, orvella_close(w)) << orvella_writer_message(w);
    orvella_writer_release(w);
  }
  std::vector<uint8_t> a = orvella_test::ReadAll(dir.file("direct.md5"));
  EXPECT_GT(a.size(), 40u * 32);
  EXPECT_TRUE(a == orvella_test::ReadAll(dir.file("queued.md5")));
  EXPECT_TRUE(orvella_test::ReadAll(dir.file("direct.avi")) ==
              orvella_test::ReadAll(dir.file("queued.avi")));

  orvella_writer* w = nullptr;
  ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  ASSERT_EQ(ORVELLA_OK, orvella_set_queue(w, kQueue, ORVELLA_QUEUE_WAIT));
  ASSERT_EQ(ORVELLA_OK, orvella_set_split(w, 1 << 20, 0));
  EXPECT_EQ(ORVELLA_ERR_UNSUPPORTED,
            orvella_open(w, dir.file("part-%d.avi").u8string().c_str(), d.get()));
  orvella_writer_release(w);
}

}  // namespace
}  // namespace queue_test
