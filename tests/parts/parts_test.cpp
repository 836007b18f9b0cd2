// Recordings in parts: the parts of each recording of the table add up to
// one capture of the same calls, chunk for chunk and byte for byte; each
// part begins with a key frame and holds exactly the audio of its own
// video frames; the limits end parts where they should.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "parts_files.h"
#include "support/test_support.h"

namespace {

using namespace parts_test;

class PartsTable : public ::testing::TestWithParam<Case> {};

TEST_P(PartsTable, AddUpToOneCapture) {
  const Case c = GetParam();
  const std::vector<Call> calls = Plan(c);
  orvella_test::TempDir dir;
  const unsigned streams = unsigned(c.audio.size()) + 1;
  ASSERT_NO_FATAL_FAILURE(WriteWhole(dir.file("whole.avi"), c, calls));
  std::vector<PartSeen> parts = WriteParts(dir.file("part-%03d.avi").u8string(), c, calls);
  ASSERT_GE(parts.size(), 2u);
  const Walked whole = Walk(dir.file("whole.avi"), streams);
  ASSERT_EQ(c.frames, whole.videoFrames());

  std::vector<Walked> walked;
  uint64_t frame = 0;
  for (size_t k = 0; k < parts.size(); ++k) {
    char name[32];
    snprintf(name, sizeof name, "part-%03zu.avi", k);
    EXPECT_EQ(dir.file(name).u8string(), parts[k].name);
    EXPECT_EQ(frame, parts[k].firstFrame) << k;
    walked.push_back(Walk(parts[k].name, streams));
    const Walked& w = walked.back();
    EXPECT_TRUE(w.firstVideoKey) << k;
    ASSERT_GT(w.videoFrames(), 0u);
    EXPECT_FALSE(w.chunks[0][0].empty()) << "part " << k << " begins with a dropped frame";
    uint64_t next = frame + w.videoFrames();
    // Exactly the sample frames of its own video frames.
    for (size_t a = 0; a < c.audio.size(); ++a) {
      const Audio& au = c.audio[a];
      // As far as the stream went; the last part holds the rest.
      uint64_t total = whole.Joined(unsigned(a + 1)).size() / BlockOf(au);
      uint64_t from = std::min(total, frame * au.rate * RateDen(c) / RateNum(c));
      uint64_t to = std::min(total, next * au.rate * RateDen(c) / RateNum(c));
      uint64_t have = w.Joined(unsigned(a + 1)).size() / BlockOf(au);
      if (k + 1 == parts.size()) to = total;
      EXPECT_EQ(to - from, have) << "part " << k << " stream " << a + 1;
    }
    // The limits: a part ends at the first key frame the limit allows.
    if (k + 1 < parts.size()) {
      uint32_t key = c.video == Video::kH264 ? c.keyEvery : 1;
      if (c.maxMs && !c.maxBytes) {
        uint64_t limit = (c.maxMs * RateNum(c) + RateDen(c) * 1000 - 1) / (RateDen(c) * 1000);
        EXPECT_GE(w.videoFrames(), limit) << k;
        EXPECT_LT(w.videoFrames(), limit + key) << k;
      }
      if (c.maxBytes) {
        EXPECT_LE(fs::file_size(parts[k].name), c.maxBytes) << k;
      }
    }
    frame = next;
  }
  EXPECT_EQ(c.frames, frame);
  if (c.maxMs && !c.maxBytes) {
    // Every part as long as the limit allows, the last one too: none grew
    // past a cut it was due.
    uint64_t limit = (c.maxMs * RateNum(c) + RateDen(c) * 1000 - 1) / (RateDen(c) * 1000);
    uint32_t key = c.video == Video::kH264 ? c.keyEvery : 1;
    uint64_t per = (limit + key - 1) / key * key;
    EXPECT_EQ((c.frames + per - 1) / per, parts.size());
  }

  // Concatenated, the parts are the unsplit capture: every video chunk, and
  // every audio stream's bytes; chunk for chunk where the host's audio
  // chunks follow the frames.
  for (unsigned s = 0; s < streams; ++s) {
    std::vector<std::vector<uint8_t>> joined;
    for (const Walked& w : walked)
      joined.insert(joined.end(), w.chunks[s].begin(), w.chunks[s].end());
    bool cadence = s == 0 || c.audio[s - 1].chunk == 0;
    if (cadence) {
      EXPECT_TRUE(joined == whole.chunks[s]) << "stream " << s;
    }
    std::vector<uint8_t> bytes;
    for (const Walked& w : walked) {
      std::vector<uint8_t> b = w.Joined(s);
      bytes.insert(bytes.end(), b.begin(), b.end());
    }
    EXPECT_TRUE(bytes == whole.Joined(s)) << "stream " << s;
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, PartsTable, ::testing::ValuesIn(Table()),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

}  // namespace

namespace {

// An AVI 1.0 recording meets result 4 near 2 GiB: it goes on in a new part
// at the next frame, which the host never hears of, and every part is a
// whole AVI 1.0 file.
#if !defined(_WIN32)  // 2.2 GiB through Wine takes too long for the suite
TEST(PartsLimits, AnAvi1FileGoesOnInANewPartNearTwoGib) {
  orvella_test::TempDir dir;
  const uint32_t kFrame = 4u << 20, kFrames = 560;  // 2.2 GiB of frames
  orvella_desc* d = nullptr;
  orvella_writer* w = nullptr;
  ASSERT_EQ(ORVELLA_OK, orvella_desc_create(&d, 0));
  ASSERT_EQ(ORVELLA_OK, orvella_desc_set_video(d, ORVELLA_FOURCC('M', 'J', 'P', 'G'), 320, 240, 24,
                                               25, 1, 0, nullptr, 0));
  ASSERT_EQ(ORVELLA_OK, orvella_desc_add_pcm(d, 2, 48000, 16, 0));
  ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  ASSERT_EQ(ORVELLA_OK, orvella_set_split(w, 0, 0));  // only at the limits
  ASSERT_EQ(ORVELLA_OK, orvella_open(w, dir.file("big-%d.avi").u8string().c_str(), d));
  std::vector<uint8_t> frame(kFrame, 0x5a), audio(7680, 0);
  for (uint32_t i = 0; i < kFrames; ++i) {
    frame[0] = uint8_t(i);
    ASSERT_EQ(ORVELLA_OK, orvella_write(w, 0, frame.data(), kFrame, 0)) << i;
    ASSERT_EQ(ORVELLA_OK, orvella_write(w, 1, audio.data(), 7680, 0)) << i;
  }
  ASSERT_EQ(ORVELLA_OK, orvella_close(w)) << orvella_writer_message(w);
  orvella_part_info info;
  ASSERT_EQ(ORVELLA_OK, orvella_part_status(w, &info));
  EXPECT_EQ(1u, info.part);
  orvella_writer_release(w);
  orvella_desc_release(d);
  // The headers and the first chunk of each part; its frames from avih.
  uint32_t frames = 0;
  for (int k = 0; k < 2; ++k) {
    const fs::path part = dir.file("big-" + std::to_string(k) + ".avi");
    EXPECT_LT(fs::file_size(part), 2048ull << 20) << k;
    std::vector<uint8_t> head(1 << 20);
    std::ifstream in(part, std::ios::binary);
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    std::string text(head.begin(), head.end());
    size_t movi = text.find("movi");
    ASSERT_NE(std::string::npos, movi);
    EXPECT_EQ("00d", text.substr(movi + 4, 3));
    if (k == 1) {
      EXPECT_EQ(frames % 256, head[movi + 12]);  // frame numbers follow on
    }
    frames += orvella_test::U32(head, 48);  // avih dwTotalFrames
    fs::remove(part);
  }
  EXPECT_EQ(kFrames, frames);
}
#endif

}  // namespace

namespace {

struct Names {
  std::string folder;
  unsigned refuseFrom;  // parts from this number on get no name
};

int ORVELLA_CALL NamePart(void* user, unsigned part, char* name, size_t size) {
  const Names* n = static_cast<const Names*>(user);
  if (part >= n->refuseFrom) return 1;
  snprintf(name, size, "%s/camera-%c.avi", n->folder.c_str(), 'A' + int(part));
  return 0;
}

// A namer names each part; one that gives no name keeps the recording in
// the part it is in (nothing lost), and the status says the open failed.
TEST(PartsNamer, NamesEachPartAndARefusalLosesNothing) {
  const Case c{"Named", Video::kYuy2, false, 0, {{2, 48000, 16, 0}}, 100, 0, false, 0, 1000};
  const std::vector<Call> calls = Plan(c);
  orvella_test::TempDir dir;
  Names names{dir.path().u8string(), 2};
  orvella_desc* d = nullptr;
  orvella_writer* w = nullptr;
  ASSERT_EQ(ORVELLA_OK, orvella_desc_create(&d, 1));
  ASSERT_EQ(ORVELLA_OK, Describe(c, d));
  ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  ASSERT_EQ(ORVELLA_OK, orvella_set_split(w, 0, c.maxMs));
  ASSERT_EQ(ORVELLA_OK, orvella_set_part_namer(w, NamePart, &names));
  ASSERT_EQ(ORVELLA_OK, orvella_open(w, "ignored", d));
  for (size_t i = 0; i < calls.size(); ++i) ASSERT_EQ(ORVELLA_OK, Put(w, calls, i)) << i;
  orvella_part_info info;
  ASSERT_EQ(ORVELLA_OK, orvella_part_status(w, &info));
  EXPECT_EQ(1u, info.part);
  EXPECT_EQ(25u, info.first_frame);
  EXPECT_EQ(ORVELLA_ERR_OPEN, info.open_status);
  EXPECT_EQ(names.folder + "/camera-B.avi", info.name);
  ASSERT_EQ(ORVELLA_OK, orvella_close(w));
  orvella_writer_release(w);
  orvella_desc_release(d);
  Walked a = Walk(dir.file("camera-A.avi"), 2), b = Walk(dir.file("camera-B.avi"), 2);
  EXPECT_EQ(25u, a.videoFrames());
  EXPECT_EQ(75u, b.videoFrames());
  EXPECT_EQ(100u * 1920 * 4, a.Joined(1).size() + b.Joined(1).size());
  EXPECT_FALSE(fs::exists(dir.file("camera-C.avi")));
}

}  // namespace

namespace {

// Frame checksums and the capture log describe one file: a recording in
// parts or with pre-roll refuses them rather than leaving them unwritten.
TEST(PartsRefusals, ChecksumsAndLogCoverOneFile) {
  const Case c{"", Video::kYuy2, false, 0, {}, 1, 0, false, 0, 1000};
  orvella_test::TempDir dir;
  orvella_desc* d = nullptr;
  ASSERT_EQ(ORVELLA_OK, orvella_desc_create(&d, 1));
  ASSERT_EQ(ORVELLA_OK, Describe(c, d));
  for (int preroll = 0; preroll < 2; ++preroll) {
    orvella_writer* w = nullptr;
    ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
    if (preroll) {
      ASSERT_EQ(ORVELLA_OK, orvella_set_preroll(w, 1000, 0));
      ASSERT_EQ(ORVELLA_OK, orvella_set_capture_log(w, dir.file("log").u8string().c_str()));
    } else {
      ASSERT_EQ(ORVELLA_OK, orvella_set_split(w, 0, 1000));
      ASSERT_EQ(ORVELLA_OK,
                orvella_set_frame_hashes(w, dir.file("md5").u8string().c_str(), ORVELLA_HASH_MD5));
    }
    EXPECT_EQ(ORVELLA_ERR_UNSUPPORTED, orvella_open(w, dir.file("p-%d.avi").u8string().c_str(), d));
    EXPECT_FALSE(fs::exists(dir.file("p-0.avi")));
    orvella_writer_release(w);
  }
  orvella_desc_release(d);
}

}  // namespace
