// Files from every AVI writer at hand (ffmpeg, GStreamer's avimux, mencoder
// and this library), made on the spot: valid by default with the warnings
// each writer earns, and every corruption in a table found at its offset.
// Native only: the writers are Linux programs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "avi_check.h"
#include "byte_view.h"
#include "capture_files.h"
#include "sparse_avi.h"
#include "support/test_support.h"

using Bytes = std::vector<uint8_t>;
using orvella_test::U32;
using orvella_test::U64;

namespace {

void Put32(Bytes& b, uint64_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
void Add32(Bytes& b, uint64_t at, int64_t delta) {
  Put32(b, at, static_cast<uint32_t>(U32(b, at) + delta));
}

// Where things are in a file, found by a walk of its own (as far as the
// bytes go: a file's head will do for its headers).
struct Places {
  uint64_t avih = 0, strh = 0, indx = 0;  // chunk headers; strh, indx of stream 0
  std::vector<uint64_t> indxs;            // of every stream that has one
  uint64_t movi = 0, idx1 = 0;            // first segment
  std::vector<uint64_t> chunks;           // sample chunk headers of the first movi
  uint64_t lastRiff = 0;                  // header of the last RIFF segment
};

uint64_t Next(const Bytes& b, uint64_t at) {
  uint64_t next = at + 8 + U32(b, at + 4);
  if ((U32(b, at + 4) & 1) && next < b.size() && b[next] == 0) ++next;
  return next;
}

Places Find(const Bytes& b) {
  Places p;
  const uint64_t end = 8 + U32(b, 4);
  for (uint64_t at = 12; at + 20 <= std::min<uint64_t>(end, b.size()); at = Next(b, at)) {
    const std::string id = orvella_test::Code(b, at), form = orvella_test::Code(b, at + 8);
    if (id == "LIST" && form == "hdrl") {
      p.avih = at + 12;
      const uint64_t strl = Next(b, p.avih);
      p.strh = strl + 12;
      for (uint64_t l = strl; orvella_test::Code(b, l + 8) == "strl"; l = Next(b, l))
        for (uint64_t c = l + 12; c < l + 8 + U32(b, l + 4); c = Next(b, c))
          if (orvella_test::Code(b, c) == "indx") p.indxs.push_back(c);
      p.indx = p.indxs.empty() ? 0 : p.indxs[0];
    } else if (id == "LIST" && form == "movi") {
      p.movi = at;
      const uint64_t moviEnd = std::min<uint64_t>(at + 8 + U32(b, at + 4), b.size());
      for (uint64_t c = at + 12; c + 8 <= moviEnd; c = Next(b, c))
        if (isdigit(b[c]) && isdigit(b[c + 1])) p.chunks.push_back(c);
    } else if (id == "idx1") {
      p.idx1 = at;
    }
  }
  for (uint64_t at = 0; at + 8 <= b.size(); at += 8 + U32(b, at + 4)) p.lastRiff = at;
  return p;
}

// One writer's file, made once per process.
struct Writer {
  std::string name;
  std::string command;                // makes OUT; empty for this library's files
  std::vector<const char*> warnings;  // part of each warning the file earns
};

const std::vector<Writer>& Writers() {
  static const std::vector<Writer> writers = {
      {"ffmpeg_avi10",
       "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=duration=2:size=160x120:rate=25 "
       "-f lavfi -i sine=duration=2 -c:v mjpeg -c:a pcm_s16le OUT",
       // ffmpeg's key frames are "dc" chunks under AVIF_TRUSTCKTYPE.
       {"the main header sets AVIF_TRUSTCKTYPE, but video chunk types disagree"}},
      {"ffmpeg_rawvideo",
       "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=duration=1:size=64x48:rate=25 "
       "-c:v rawvideo -pix_fmt bgr24 OUT",
       {"the main header sets AVIF_TRUSTCKTYPE, but video chunk types disagree"}},
      {"gstreamer_avimux",
       "gst-launch-1.0 -q videotestsrc num-buffers=50 ! "
       "video/x-raw,format=I420,width=160,height=120,framerate=25/1 ! jpegenc ! mux. "
       "audiotestsrc num-buffers=40 ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! mux. "
       "avimux name=mux ! filesink location=OUT",
       {"idx1 offsets count from the file start",
        "strh dwLength of stream 1 is 40959, the chunks hold 40960 sample(s): readers"}},
      {"mencoder",
       "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=duration=2:size=160x120:rate=25 "
       "-f lavfi -i sine=duration=2 -c:v mjpeg -c:a pcm_s16le OUT.in.avi && "
       "mencoder -really-quiet OUT.in.avi -ovc copy -oac copy -o OUT >/dev/null 2>&1",
       {"the main header sets AVIF_TRUSTCKTYPE, but video chunk types disagree"}},
      {"orvella_avi10", "", {}},
      // Absolute idx1 offsets trip only OpenCV's own reader, which takes
      // MJPEG alone.
      {"orvella_opendml", "", {}},
      // 12-bit mono: nBlockAlign 1 cannot describe a frame of 1.5 bytes, and
      // the lengths count frames of 12 bits.
      {"orvella_12bit_mono",
       "",
       {"sample frames of 12 bits are no whole number of bytes"}},
  };
  return writers;
}

const Bytes& FileOf(const std::string& name) {
  static orvella_test::TempDir dir;
  static std::map<std::string, Bytes> files;
  auto it = files.find(name);
  if (it != files.end()) return it->second;
  Bytes& bytes = files[name];
  if (name == "orvella_avi10") {
    bytes = avicheck_test::CaptureBytes(avicheck_test::Avi10Small());
  } else if (name == "orvella_opendml") {
    bytes = avicheck_test::CaptureBytes(avicheck_test::OpenDmlThreeSegments());
  } else if (name == "orvella_12bit_mono") {
    avicheck_test::Scenario s{"mono12", Orvella::YUY2, true, 16, 8, true, {{1, 8000, 12, 0, false}},
                              {}, 1};
    for (uint8_t i = 0; i < 30; ++i) {
      s.plan.push_back(avicheck_test::Sample{0, 256});
      s.plan.push_back(avicheck_test::Sample{1, 267u + i % 2u});
    }
    bytes = avicheck_test::CaptureBytes(s);
  } else {
    for (const Writer& w : Writers()) {
      if (w.name != name) continue;
      std::string out = dir.file(name + ".avi").string(), command = w.command;
      for (size_t at; (at = command.find("OUT")) != std::string::npos;) command.replace(at, 3, out);
      if (system(command.c_str()) == 0) bytes = orvella_test::ReadAll(out);
    }
  }
  return bytes;
}

avicheck::Report FormatCheck(const Bytes& b) {
  return avicheck::Check(avicheck::ByteView(b.data(), b.size()), avicheck::FormatLevel());
}

std::string Warnings(const avicheck::Report& r) {
  std::string all;
  for (const avicheck::Warning& w : r.warnings)
    all += std::to_string(w.offset) + ": " + w.text + "\n";
  return all;
}

}  // namespace

class WriterFiles : public ::testing::TestWithParam<Writer> {};

TEST_P(WriterFiles, AreValidByDefaultWithTheirWarnings) {
  const Writer& w = GetParam();
  const Bytes& b = FileOf(w.name);
  if (b.empty())
    GTEST_SKIP() << w.name << ": the writer is not installed (scripts/install-deps.sh)";
  avicheck::Report r = FormatCheck(b);
  ASSERT_TRUE(r.valid) << avicheck::Verdict(r);
  std::string all = Warnings(r);
  for (const char* expected : w.warnings) EXPECT_NE(std::string::npos, all.find(expected)) << all;
  EXPECT_EQ(w.warnings.size(), r.warnings.size()) << all;

  // Our own promises hold for our files only.
  avicheck::Options strict = avicheck::FormatLevel();
  strict.strict = true;
  avicheck::Report s = avicheck::Check(avicheck::ByteView(b.data(), b.size()), strict);
  EXPECT_EQ(w.command.empty(), s.valid) << avicheck::Verdict(s);
}

INSTANTIATE_TEST_SUITE_P(Writers, WriterFiles, ::testing::ValuesIn(Writers()),
                         [](const ::testing::TestParamInfo<Writer>& info) {
                           return info.param.name;
                         });

namespace {

// A corruption of a file; gives the offset the finding must name, and the
// width of the window around it (0: exactly there).
struct Corruption {
  const char* name;
  bool superIndex;  // needs an OpenDML super index; else any file
  std::function<uint64_t(Bytes&, const Places&, uint64_t*)> apply;
  const char* expected;
};

uint64_t Mid(const Places& p) { return p.chunks[p.chunks.size() / 2]; }
uint64_t Record(const Places& p, size_t j) { return p.idx1 + 8 + 16 * j; }
uint64_t ChunkBytes(const Bytes& b, uint64_t at) { return Next(b, at) - at; }
uint64_t FirstIx(const Bytes& b, const Places& p) { return U64(b, p.indx + 8 + 24); }
// Moves a chunk's bytes in or out of the file and keeps the list sizes.
void Resize(Bytes& b, const Places& p, int64_t delta) {
  Add32(b, 4, delta);
  Add32(b, p.movi + 4, delta);
}

const Corruption kCorruptions[] = {
    {"RiffSizeGrows", false,
     [](Bytes& b, const Places& p, uint64_t*) {
       Add32(b, p.lastRiff + 4, 64);
       return p.lastRiff + 4;
     },
     "the file is truncated"},
    {"CutInAChunk", false,
     [](Bytes& b, const Places& p, uint64_t*) {
       b.resize(Mid(p) + 8 + U32(b, Mid(p) + 4) / 2);
       return 4ull;
     },
     "the file is truncated"},
    {"CutBeforeTheIndex", false,
     [](Bytes& b, const Places& p, uint64_t*) {
       b.resize(p.idx1);
       return 4ull;
     },
     "the file is truncated"},
    {"ChunkIdBroken", false,
     [](Bytes& b, const Places& p, uint64_t*) {
       b[Mid(p) + 1] = 'x';
       return Mid(p);
     },
     "is no chunk of this file's"},
    {"ChunkSizeGrows", false,
     [](Bytes& b, const Places& p, uint64_t* window) {
       Add32(b, Mid(p) + 4, 2);
       *window = ChunkBytes(b, Mid(p)) + 16;
       return Mid(p);
     },
     "at offset"},
    {"MoviSizeGrows", false,
     [](Bytes& b, const Places& p, uint64_t* window) {
       Add32(b, p.movi + 4, 8);
       *window = 8 + U32(b, p.idx1 + 4);
       return p.idx1;
     },
     "at offset"},
    {"Idx1OffsetWrong", false,
     [](Bytes& b, const Places& p, uint64_t*) {
       Add32(b, Record(p, 5) + 8, 2);
       return Record(p, 5) + 8;
     },
     "idx1 record 5 offset"},
    {"Idx1LengthWrong", false,
     [](Bytes& b, const Places& p, uint64_t*) {
       Add32(b, Record(p, 7) + 12, 1);
       return Record(p, 7) + 12;
     },
     "idx1 record 7 length"},
    {"Idx1RecordMissing", false,
     [](Bytes& b, const Places& p, uint64_t*) {
       const uint64_t n = U32(b, p.idx1 + 4) / 16;
       b.erase(b.begin() + Record(p, n - 1), b.begin() + Record(p, n));
       Add32(b, p.idx1 + 4, -16);
       Add32(b, 4, -16);
       return p.chunks.back();
     },
     "is not in the \"idx1\""},
    // A chunk moved in or out is found where the idx1 and the chunks first
    // disagree: at a record from the moved one on, or, when every record
    // still matches a chunk of the same id and size, at the chunk left over.
    {"ChunkDuplicated", false,
     [](Bytes& b, const Places& p, uint64_t* window) {
       const uint64_t at = Mid(p), n = ChunkBytes(b, at);
       Bytes copy(b.begin() + at, b.begin() + at + n);
       b.insert(b.begin() + at + n, copy.begin(), copy.end());
       Resize(b, p, n);
       const uint64_t first = Record(p, p.chunks.size() / 2 + 1) + n;
       *window = p.idx1 + n + 8 + U32(b, p.idx1 + n + 4) - first;
       return first;
     },
     "at offset"},
    {"ChunkMissing", false,
     [](Bytes& b, const Places& p, uint64_t* window) {
       const uint64_t at = Mid(p), n = ChunkBytes(b, at);
       b.erase(b.begin() + at, b.begin() + at + n);
       Resize(b, p, -static_cast<int64_t>(n));
       const uint64_t first = Record(p, p.chunks.size() / 2) - n;
       *window = p.idx1 - n + 8 + U32(b, p.idx1 - n + 4) - first;
       return first;
     },
     "idx1 record"},
    {"StreamLengthWrong", false,
     [](Bytes& b, const Places& p, uint64_t*) {
       Add32(b, p.strh + 8 + 32, 1000);
       return p.strh + 8 + 32;
     },
     "strh dwLength of stream 0"},
    {"StreamCountWrong", false,
     [](Bytes& b, const Places& p, uint64_t*) {
       Add32(b, p.avih + 8 + 24, 1);
       return p.avih + 8 + 24;
     },
     "avih dwStreams"},
    {"SuperIndexOffset", true,
     [](Bytes& b, const Places& p, uint64_t*) {
       Add32(b, p.indx + 8 + 24, 8);
       return p.indx + 8 + 24;
     },
     "indx of stream 0 record 0 offset"},
    {"SuperIndexSize", true,
     [](Bytes& b, const Places& p, uint64_t*) {
       Add32(b, p.indx + 8 + 24 + 8, 16);
       return p.indx + 8 + 24 + 8;
     },
     "indx of stream 0 record 0 size"},
    {"SuperIndexDuration", true,
     [](Bytes& b, const Places& p, uint64_t*) {
       Add32(b, p.indx + 8 + 24 + 12, 5);
       return p.indx + 8 + 24 + 12;
     },
     "indx of stream 0 record 0 duration"},
    {"SuperIndexRecordLost", true,
     [](Bytes& b, const Places& p, uint64_t*) {
       const uint32_t n = U32(b, p.indx + 8 + 4);
       Put32(b, p.indx + 8 + 4, n - 1);
       return U64(b, p.indx + 8 + 24 + 16 * (n - 1));
     },
     "is not in the super index of stream 0"},
    {"IxEntryOffset", true,
     [](Bytes& b, const Places& p, uint64_t*) {
       Add32(b, FirstIx(b, p) + 32 + 8 * 3, 2);
       return FirstIx(b, p) + 32 + 8 * 3;
     },
     "ix00 entry 3 points at"},
    {"IxEntrySize", true,
     [](Bytes& b, const Places& p, uint64_t*) {
       Add32(b, FirstIx(b, p) + 32 + 4, 1);
       return FirstIx(b, p) + 32 + 4;
     },
     "ix00 entry 0 size"},
    {"CutInTheLastSegment", true,
     [](Bytes& b, const Places& p, uint64_t*) {
       b.resize(b.size() - 100);
       return p.lastRiff + 4;
     },
     "the file is truncated"},
};

}  // namespace

// Every corruption on every writer's file that has what it corrupts.
TEST(Corruptions, AreFoundAtTheirOffsetInEveryWritersFile) {
  size_t checked = 0;
  for (const Writer& w : Writers()) {
    const Bytes& pristine = FileOf(w.name);
    if (pristine.empty()) continue;
    const Places places = Find(pristine);
    ASSERT_GT(places.chunks.size(), 16u) << w.name;
    for (const Corruption& c : kCorruptions) {
      if (c.superIndex && places.indx == 0) continue;
      // Moving bytes of an OpenDML file moves its index chunks too: found,
      // but at the super index record that no longer points at them.
      const std::string name = c.name;
      if (places.indx != 0 && (name == "ChunkDuplicated" || name == "ChunkMissing")) continue;
      Bytes b = pristine;
      uint64_t window = 0;
      const uint64_t at = c.apply(b, places, &window);
      avicheck::Report r = FormatCheck(b);
      const std::string what = w.name + " " + c.name + ": " + avicheck::Verdict(r);
      EXPECT_EQ(avicheck::Status::kInvalid, r.status) << what;
      EXPECT_NE(std::string::npos, r.problem.find(c.expected)) << what;
      const bool leftover = name == "ChunkDuplicated" && r.problemOffset == Find(b).chunks.back();
      if (!leftover) {
        EXPECT_GE(r.problemOffset, at) << what;
        EXPECT_LE(r.problemOffset, at + window) << what;
      }
      EXPECT_EQ(0u, r.problem.rfind("at offset " + std::to_string(r.problemOffset) + ": ", 0))
          << what;
      ++checked;
    }
  }
  EXPECT_GE(checked, 12u);
}

// A capture of this library that was never closed is named as such, in the
// shapes it can have on disk; another writer's unfinished file is not.
TEST(Unclosed, CapturesAreToldToRunAvirecover) {
  const Bytes& avi10 = FileOf("orvella_avi10");
  const Bytes& odml = FileOf("orvella_opendml");
  const Places p = Find(avi10), q = Find(odml);

  Bytes zeros = avi10;  // headers never written: the room reserved at open
  std::fill(zeros.begin(), zeros.begin() + p.chunks[0], 0);
  zeros.resize(p.idx1);
  Bytes opened = avi10;  // the structure written at open, sizes still 0
  Put32(opened, 4, 0);
  Put32(opened, p.movi + 4, 0);
  opened.resize(p.idx1);
  Bytes rolledOver = odml;  // earlier segments checkpointed, the last one open
  Put32(rolledOver, q.lastRiff + 4, 0);
  const uint64_t lastMovi = (q.lastRiff + 12 + 8 + U32(rolledOver, q.lastRiff + 16));
  Put32(rolledOver, lastMovi + 4, 0);

  for (const Bytes* b : {&zeros, &opened, &rolledOver}) {
    avicheck::Report r = FormatCheck(*b);
    EXPECT_EQ(avicheck::Status::kNotClosed, r.status) << avicheck::Verdict(r);
    EXPECT_EQ(0u, avicheck::Verdict(r).rfind("not closed: run avirecover (at offset ", 0))
        << avicheck::Verdict(r);
    EXPECT_EQ(1, avicheck::ExitStatus(r));
    avicheck::Report strict = avicheck::Check(b->data(), b->size());
    EXPECT_EQ(avicheck::Status::kNotClosed, strict.status) << avicheck::Verdict(strict);
  }

  const Bytes& ffmpeg = FileOf("ffmpeg_avi10");
  if (ffmpeg.empty()) return;
  Bytes unfinished = ffmpeg;
  Put32(unfinished, 4, 0);
  avicheck::Report r = FormatCheck(unfinished);
  EXPECT_EQ(avicheck::Status::kInvalid, r.status) << avicheck::Verdict(r);
  EXPECT_NE(std::string::npos, r.problem.find("RIFF size 0: the writer never finished"))
      << r.problem;
}

namespace {

// Four bytes of a file on disk, changed and put back.
class Patch {
 public:
  Patch(const std::string& path, uint64_t at, int64_t delta) : path_(path), at_(at) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(static_cast<std::streamoff>(at));
    f.read(reinterpret_cast<char*>(old_), 4);
    Bytes b(old_, old_ + 4);
    Add32(b, 0, delta);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(reinterpret_cast<const char*>(b.data()), 4);
  }
  ~Patch() {
    std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at_));
    f.write(reinterpret_cast<const char*>(old_), 4);
  }

 private:
  std::string path_;
  uint64_t at_;
  uint8_t old_[4];
};

Bytes Head(const std::string& path, uint64_t at, size_t n) {
  std::ifstream f(path, std::ios::binary);
  f.seekg(static_cast<std::streamoff>(at));
  Bytes b(n);
  f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n));
  b.resize(static_cast<size_t>(f.gcount()));
  return b;
}

}  // namespace

// ffmpeg turns to OpenDML once a file passes 1 GiB: 400 raw 1080p frames
// (1.2 GB, written in about two seconds), checked on disk where it lies.
TEST(FfmpegOpenDml, IsValidWithItsWarningsAndItsIndexCorruptionsAreFound) {
  orvella_test::TempDir dir;
  const std::string file = dir.file("odml.avi").string();
  const std::string command =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=black:size=1920x1080:rate=25 "
      "-f lavfi -i sine=duration=16 -frames:v 400 -c:v rawvideo -pix_fmt yuv420p "
      "-c:a pcm_s16le " +
      file;
  if (system(command.c_str()) != 0) GTEST_SKIP() << "ffmpeg is not installed";
  avicheck::Report r = avicheck::CheckFile(file, avicheck::FormatLevel());
  ASSERT_TRUE(r.valid) << avicheck::Verdict(r);
  EXPECT_TRUE(r.openDml);
  EXPECT_EQ(2u, r.segments);
  const std::string all = Warnings(r);
  EXPECT_EQ(3u, r.warnings.size()) << all;
  EXPECT_NE(std::string::npos, all.find("segment 0 is 1074426278 bytes, past 1 GiB")) << all;
  EXPECT_NE(std::string::npos, all.find("sets AVIF_TRUSTCKTYPE, but video chunk types")) << all;
  EXPECT_NE(std::string::npos, all.find("avih dwSuggestedBufferSize 1048576 is smaller")) << all;
  EXPECT_FALSE(avicheck::CheckFile(file).valid);  // strict: not our layout

  const Places p = Find(Head(file, 0, 1 << 20));
  ASSERT_NE(0u, p.indx);
  const Bytes head = Head(file, 0, 1 << 20);
  const uint64_t record = p.indx + 8 + 24, ix = U64(head, record);
  const uint64_t lastRiff = 8 + U32(head, 4);
  const struct {
    uint64_t at;
    int64_t delta;
    const char* expected;
  } cases[] = {
      {record, 8, "indx of stream 0 record 0 offset"},
      {record + 12, 1, "indx of stream 0 record 0 duration"},
      {ix + 32 + 8 * 100, 2, "ix00 entry 100 points at"},
      {ix + 32 + 8 * 7 + 4, 1, "ix00 entry 7 size"},
      {p.strh + 8 + 32, -100, "strh dwLength of stream 0"},
      {lastRiff + 4, 2, "the file is truncated"},
  };
  for (const auto& c : cases) {
    Patch patch(file, c.at, c.delta);
    avicheck::Report bad = avicheck::CheckFile(file, avicheck::FormatLevel());
    EXPECT_EQ(avicheck::Status::kInvalid, bad.status) << c.expected;
    EXPECT_EQ(c.at, bad.problemOffset) << avicheck::Verdict(bad);
    EXPECT_NE(std::string::npos, bad.problem.find(c.expected)) << avicheck::Verdict(bad);
  }
  EXPECT_TRUE(avicheck::CheckFile(file, avicheck::FormatLevel()).valid);
}

namespace {

struct WarningCase {
  const char* name;
  const char* writer;  // FileOf's name, or "" for a sparse file of 257 segments
  std::function<void(Bytes&, const Places&)> apply;
  const char* expected;
};

void Rename(Bytes& b, uint64_t at, const char* code) { std::copy(code, code + 4, b.begin() + at); }

const WarningCase kWarningCases[] = {
    {"NoIdx1InOpenDml", "orvella_opendml",
     [](Bytes& b, const Places& p) { Rename(b, p.idx1, "JUNK"); },
     "no \"idx1\" in the first segment: readers without OpenDML support"},
    {"NoIndexAtAll", "ffmpeg_avi10", [](Bytes& b, const Places& p) { Rename(b, p.idx1, "JUNK"); },
     "no index at all"},
    {"IxWithRoomLeft", "orvella_opendml",
     [](Bytes& b, const Places& p) {
       // Eight bytes of room behind the last segment's ix00, counted by
       // every size around it and by both super indexes.
       const uint64_t n = U32(b, p.indxs[0] + 8 + 4);
       const uint64_t record0 = p.indxs[0] + 8 + 24 + 16 * (n - 1);
       const uint64_t record1 = p.indxs[1] + 8 + 24 + 16 * (n - 1);
       const uint64_t ix = U64(b, record0), end = Next(b, ix);
       b.insert(b.begin() + end, 8, 0);
       Add32(b, ix + 4, 8);
       Add32(b, p.lastRiff + 4, 8);
       Add32(b, p.lastRiff + 12 + 8 + U32(b, p.lastRiff + 16) + 4, 8);  // behind the JUNK
       Add32(b, record0 + 8, 8);
       Add32(b, record1, 8);
     },
     "holds 100 entries with room left: readers that count the entries from the chunk size"},
    {"SegmentWithoutIx", "orvella_opendml",
     [](Bytes& b, const Places& p) {
       // The last segment's ix00 turned into filler, and left out of the
       // super index.
       const uint32_t n = U32(b, p.indx + 8 + 4);
       Rename(b, U64(b, p.indx + 8 + 24 + 16 * (n - 1)), "JUNK");
       Put32(b, p.indx + 8 + 4, n - 1);
     },
     "segment 2: chunks of stream 0 are in no \"ix##\" chunk, though the stream has a super index"},
    {"SuperIndexOf257Records", "", [](Bytes&, const Places&) {},
     "a super index of 257 records, past 256"},
    {"SmallStreamBuffer", "ffmpeg_avi10",
     [](Bytes& b, const Places& p) { Put32(b, p.strh + 8 + 36, 16); },
     "stream 0: strh dwSuggestedBufferSize 16 is smaller than its largest chunk"},
    {"BytesAfterTheLastSegment", "ffmpeg_avi10",
     [](Bytes& b, const Places&) {
       b.insert(b.end(), {'x', 'y', 'z'});
     },
     "3 byte(s) after the last RIFF segment"},
    {"LengthOffByOneFrame", "ffmpeg_avi10",
     [](Bytes& b, const Places& p) { Add32(b, p.strh + 8 + 32, -1); },
     "strh dwLength of stream 0 is 49, the chunks hold 50 frame(s): readers that take the"},
};

}  // namespace

// Each compatibility warning, on a file that is valid but earns it.
TEST(CompatibilityWarnings, AreGivenForValidFilesThatSomeReadersMishandle) {
  orvella_test::TempDir dir;
  for (const WarningCase& c : kWarningCases) {
    Bytes b;
    if (c.writer[0] == '\0') {
      const std::string file = dir.file("many.avi").string();
      ASSERT_TRUE(avicheck_test::WriteSparseOpenDml(file, {257, 1, 16}));
      b = orvella_test::ReadAll(file);
    } else {
      b = FileOf(c.writer);
    }
    if (b.empty()) continue;
    c.apply(b, Find(b));
    avicheck::Report r = FormatCheck(b);
    ASSERT_TRUE(r.valid) << c.name << ": " << avicheck::Verdict(r);
    EXPECT_NE(std::string::npos, Warnings(r).find(c.expected)) << c.name << ":\n" << Warnings(r);
  }
}

// Chunks grouped in "rec " lists, which some writers use for interleaving,
// with the list's own idx1 record before its chunks' ones.
TEST(RecLists, AreWalkedAndTheirIdx1RecordsPassedOver) {
  Bytes b = FileOf("ffmpeg_rawvideo");
  if (b.empty()) GTEST_SKIP() << "ffmpeg is not installed";
  const Places p = Find(b);
  const uint64_t first = p.chunks[0], listed = p.chunks[2] - first;
  const uint64_t records = U32(b, p.idx1 + 4) / 16;
  for (uint64_t j = 0; j < records; ++j) Add32(b, Record(p, j) + 8, 12);
  Bytes record = {'r', 'e', 'c', ' ', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Put32(record, 8, static_cast<uint32_t>(first - (p.movi + 8)));
  Put32(record, 12, static_cast<uint32_t>(4 + listed));
  b.insert(b.begin() + p.idx1 + 8, record.begin(), record.end());
  Add32(b, p.idx1 + 4, 16);
  Bytes list = {'L', 'I', 'S', 'T', 0, 0, 0, 0, 'r', 'e', 'c', ' '};
  Put32(list, 4, static_cast<uint32_t>(4 + listed));
  b.insert(b.begin() + first, list.begin(), list.end());
  Add32(b, p.movi + 4, 12);
  Add32(b, 4, 12 + 16);
  avicheck::Report r = FormatCheck(b);
  EXPECT_TRUE(r.valid) << avicheck::Verdict(r);
  EXPECT_EQ(p.chunks.size(), r.chunkCount);
}
