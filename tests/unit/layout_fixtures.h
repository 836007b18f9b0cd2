// Shared pieces of the layout tests: stream descriptions made the way a
// host makes them, an output file written through a real FileWriter and
// read back in place, and tables of the fields expected in it.
#ifndef ORVELLA_TESTS_UNIT_LAYOUT_FIXTURES_H
#define ORVELLA_TESTS_UNIT_LAYOUT_FIXTURES_H

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "api/describe_stream_info.h"
#include "base/avi_format.h"
#include "base/le_bytes.h"
#include "index/index_entry.h"
#include "orvella.h"
#include "platform/file_writer.h"
#include "riff/riff_chunk.h"
#include "support/test_support.h"
#include "support/wave_format.h"

namespace layout_test {

namespace fs = std::filesystem;

// --- Stream descriptions ----------------------------------------------------

struct ReleaseParam {
  void operator()(Orvella::Param* p) const { p->Release(); }
};
typedef std::unique_ptr<Orvella::Param, ReleaseParam> ParamPtr;

inline ParamPtr MakeParam(Orvella::MediaType type, bool ntsc, bool openDml, unsigned long width = 0,
                          unsigned long height = 0) {
  ParamPtr p(CreateParam(type, ntsc, width, height, openDml));
  if (!p) ADD_FAILURE() << "CreateParam failed";
  return p;
}

// 48 kHz, 16 bits, two channels.
inline void AddStereo(const ParamPtr& p, unsigned long chunkRate = 0) {
  if (!p || !p->SetAudioParam(2, 48000, 16, chunkRate)) ADD_FAILURE() << "SetAudioParam";
}

// 48 kHz, 16 bits, six channels, cbSize 22.
inline WAVEFORMATEXTENSIBLE SixChannelFormat() {
  return orvella_test::PcmExtensible(6, 48000, 16, 0x3F);
}

inline void AddSixChannels(const ParamPtr& p, unsigned long chunkRate = 0) {
  WAVEFORMATEXTENSIBLE f = SixChannelFormat();
  if (!p || !p->SetMultiChannelAudioParam(&f, chunkRate))
    ADD_FAILURE() << "SetMultiChannelAudioParam";
}

// DV with one 48 kHz 16-bit stereo stream, chunk rate 0: the file most
// examples are about.
inline ParamPtr DvStereo(bool ntsc, bool openDml) {
  ParamPtr p = MakeParam(Orvella::DV, ntsc, openDml);
  AddStereo(p);
  return p;
}

// Zero-argument builders for case tables.
inline ParamPtr DvNtscAvi10() { return DvStereo(true, false); }
inline ParamPtr DvPalAvi10() { return DvStereo(false, false); }
inline ParamPtr DvNtscOpenDml() { return DvStereo(true, true); }
// One stereo stream, no video, 25 fps chunk timing.
inline ParamPtr StereoOnly(bool openDml) {
  ParamPtr p = MakeParam(Orvella::NoVideo, false, openDml);
  AddStereo(p);
  return p;
}
inline ParamPtr StereoOnlyAvi10() { return StereoOnly(false); }
inline ParamPtr StereoOnlyOpenDml() { return StereoOnly(true); }
inline ParamPtr DvNtscSixChannels() {
  ParamPtr p = MakeParam(Orvella::DV, true, false);
  AddSixChannels(p);
  return p;
}

// Names parameterised cases after their `name` field.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& i) {
  return i.param.name;
}

// --- Fields of a written file -----------------------------------------------

// One expected field: a four-character code, a little-endian number of
// 1, 2, 4 or 8 bytes, or (width 0) four bytes that were never written.
struct Field {
  uint64_t at;
  unsigned width;
  uint64_t value;
  char code[5];  // empty for a number
};

inline Field Fcc(uint64_t at, const char* code) {
  Field f = {at, 4, 0, {}};
  memcpy(f.code, code, 4);
  return f;
}
inline Field Num(uint64_t at, uint64_t value, unsigned width = 4) {
  return Field{at, width, value, {}};
}
inline Field Unwritten(uint64_t at) { return Field{at, 0, 0, {}}; }

// The output file of one test in a fresh folder, written through a real
// FileWriter and read back where the test looks, so that a sparse file of
// several GiB is never read whole.
class OutputFile {
 public:
  OutputFile() : path_(dir_.file("out.avi")) {
    writer_.reset(new orvella::FileWriter(path_.wstring().c_str()));
  }

  orvella::FileWriter& writer() { return *writer_; }
  // The writer holds the file exclusively on Windows: close it to read.
  void Close() { writer_.reset(); }

  uint64_t size() {
    Close();
    return fs::file_size(path_);
  }

  // n bytes at `at`; bytes past the end of the file read as zero.
  std::vector<uint8_t> Read(uint64_t at, size_t n) {
    Close();
    std::vector<uint8_t> bytes(n, 0);
    uint64_t length = fs::file_size(path_);
    if (at >= length) return bytes;
    size_t available = static_cast<size_t>(std::min<uint64_t>(n, length - at));
    std::ifstream in(path_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(at));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(available));
    EXPECT_TRUE(in.good()) << "reading " << n << " bytes at " << at;
    return bytes;
  }

  uint64_t U(uint64_t at, unsigned width) {
    std::vector<uint8_t> b = Read(at, width);
    uint64_t v = 0;
    for (unsigned i = width; i-- > 0;) v = (v << 8) | b[i];
    return v;
  }
  uint32_t U32(uint64_t at) { return static_cast<uint32_t>(U(at, 4)); }
  std::string Code(uint64_t at) {
    std::vector<uint8_t> b = Read(at, 4);
    return std::string(b.begin(), b.end());
  }
  bool Zero(uint64_t at, size_t n) {
    for (uint8_t b : Read(at, n))
      if (b != 0) return false;
    return true;
  }

  // Reads the span the fields cover once when it is small, else field by
  // field (the far ends of a sparse file).
  void Expect(const std::vector<Field>& fields) {
    if (fields.empty()) return;
    uint64_t first = fields[0].at, last = fields[0].at;
    for (const Field& f : fields) first = std::min(first, f.at), last = std::max(last, f.at);
    const bool oneSpan = last - first < (1u << 24);
    std::vector<uint8_t> span;
    if (oneSpan) span = Read(first, static_cast<size_t>(last - first + 8));
    for (const Field& f : fields) {
      std::vector<uint8_t> own;
      const uint8_t* p;
      if (oneSpan) {
        p = &span[static_cast<size_t>(f.at - first)];
      } else {
        own = Read(f.at, 8);
        p = own.data();
      }
      if (f.code[0]) {
        EXPECT_EQ(std::string(f.code, 4), std::string(reinterpret_cast<const char*>(p), 4))
            << "code at " << f.at;
      } else if (f.width == 0) {
        EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) << "written at " << f.at;
      } else {
        uint64_t v = 0;
        for (unsigned i = f.width; i-- > 0;) v = (v << 8) | p[i];
        EXPECT_EQ(f.value, v) << f.width << "-byte field at " << f.at;
      }
    }
  }

 private:
  orvella_test::TempDir dir_;
  fs::path path_;
  std::unique_ptr<orvella::FileWriter> writer_;
};

// --- Sample chunks and entries ----------------------------------------------

// Writes one sample chunk at `at` as capture does (entry first, then header,
// data and the pad byte of an odd size) and returns the offset just past it.
inline uint64_t PutSample(orvella::FileWriter& file, orvella::RiffChunk& segment, uint64_t at,
                          uint32_t size, uint8_t stream, bool video) {
  EXPECT_TRUE(segment.AddEntry(at, size, stream));
  uint8_t header[8];
  orvella::PutChunkId(header, stream, video);
  orvella::PutU32(header + 4, size);
  std::vector<uint8_t> data(size, static_cast<uint8_t>(0xA0 + stream));
  EXPECT_TRUE(file.SeekTo(at));
  EXPECT_TRUE(file.WriteBytes(header, sizeof header));
  EXPECT_TRUE(file.WriteBytes(data.data(), size));
  const uint8_t pad = 0;
  if (size % 2) {
    EXPECT_TRUE(file.WriteBytes(&pad, 1));
  }
  return at + 8 + size + size % 2;
}

struct Chunk {
  uint32_t offset;
  uint32_t size;
  uint8_t stream;
};

inline void Fill(orvella::IndexEntryList& entries, const std::vector<Chunk>& chunks) {
  for (const Chunk& c : chunks) {
    orvella::IndexEntry e = {c.offset, c.size, c.stream, 0};
    EXPECT_TRUE(entries.push_back(e));
  }
}

}  // namespace layout_test

#endif
