/*
 * Lays out a one-stream OpenDML file by arithmetic, seeking from header to header so that the
 * frame data between them stays unwritten. SegmentSize supplies both the RIFF size field and the
 * start of the next segment, so it must match byte for byte what WriteSparseOpenDml emits. The
 * super index in the first segment is reserved as zeros and filled in last, once the position of
 * each segment's ix00 is known.
 */
#include "sparse_avi.h"

#include <fstream>
#include <vector>

namespace avicheck_test {

namespace {

class Out {
 public:
  explicit Out(const std::string& path) : f_(path, std::ios::binary | std::ios::trunc) {}
  // A failed stream stays failed, so one test after Close covers the writes and seeks before it.
  bool ok() const { return static_cast<bool>(f_); }
  void At(uint64_t at) { f_.seekp(static_cast<std::streamoff>(at)); }
  void Code(const char* c) { f_.write(c, 4); }
  void U16(uint32_t v) { Bytes(v, 2); }
  void U32(uint32_t v) { Bytes(v, 4); }
  void U64(uint64_t v) { Bytes(v, 8); }
  void Zeros(size_t n) {
    std::vector<char> z(n, 0);
    f_.write(z.data(), static_cast<std::streamsize>(n));
  }
  void Close() { f_.close(); }

 private:
  void Bytes(uint64_t v, int n) {
    char b[8];
    for (int i = 0; i < n; ++i) b[i] = static_cast<char>(v >> (8 * i));
    f_.write(b, n);
  }
  std::ofstream f_;
};

// A 24-byte index header and room for 1024 entries of 16 bytes; the limit on p.segments in
// WriteSparseOpenDml rests on this.
const uint32_t kIndxSize = 24 + 16 * 1024;
// Leaves out the list's own 8-byte header: 4 + 64 + 16540 + 268 = 16876.
const uint64_t kHdrlSize =
    4 + (8 + 56) + (12 + (8 + 56) + (8 + 40) + (8 + kIndxSize)) + (12 + 8 + 248);

uint64_t SegmentSize(const SparsePlan& p, bool first) {
  const uint64_t n = p.framesPerSegment;
  uint64_t size = 12 + 12 + n * (8 + p.frameSize) + 32 + 8 * n;  // RIFF, movi, chunks, ix00
  if (first) size += 8 + kHdrlSize + 8 + 16 * n;                 // hdrl, idx1
  return size;
}

}  // namespace

uint64_t SparseFileSize(const SparsePlan& plan) {
  return SegmentSize(plan, true) + (plan.segments - 1) * SegmentSize(plan, false);
}

bool WriteSparseOpenDml(const std::string& path, const SparsePlan& p) {
  Out o(path);
  // RIFF pads odd chunks to an even length, and no pad byte is written or counted here, so frame
  // sizes must be even.
  if (!o.ok() || p.segments == 0 || p.segments > 1024 || p.frameSize % 2 != 0) return false;
  const uint32_t n = p.framesPerSegment;
  const uint32_t total = n * p.segments;
  std::vector<uint64_t> ixAt;
  uint64_t start = 0;
  for (uint32_t g = 0; g < p.segments; ++g) {
    const bool first = g == 0;
    const uint64_t size = SegmentSize(p, first);
    o.At(start);
    o.Code("RIFF");
    o.U32(static_cast<uint32_t>(size - 8));
    o.Code(first ? "AVI " : "AVIX");
    uint64_t movi = start + 12;
    if (first) {
      o.Code("LIST");
      o.U32(static_cast<uint32_t>(kHdrlSize));
      o.Code("hdrl");
      o.Code("avih");
      o.U32(56);
      o.U32(40000);
      o.U32(p.frameSize * 25);
      o.U32(0);
      o.U32(0x10);
      o.U32(n);  // the first segment's frames
      o.U32(0);
      o.U32(1);
      o.U32(p.frameSize);
      o.U32(720);
      o.U32(576);
      o.Zeros(16);
      o.Code("LIST");
      o.U32(4 + (8 + 56) + (8 + 40) + (8 + kIndxSize));
      o.Code("strl");
      o.Code("strh");
      o.U32(56);
      o.Code("vids");
      o.Code("YUY2");
      o.Zeros(12);
      o.U32(1);
      o.U32(25);
      o.U32(0);
      o.U32(total);
      o.U32(p.frameSize);
      o.U32(0xFFFFFFFF);
      o.U32(0);
      o.Zeros(8);
      o.Code("strf");
      o.U32(40);
      o.U32(40);
      o.U32(720);
      o.U32(576);
      o.U16(1);
      o.U16(16);
      o.Code("YUY2");
      o.U32(p.frameSize);
      o.Zeros(16);
      o.Code("indx");
      o.U32(kIndxSize);  // records are written once the segments are placed
      o.Zeros(kIndxSize);
      o.Code("LIST");
      o.U32(4 + 8 + 248);
      o.Code("odml");
      o.Code("dmlh");
      o.U32(248);
      o.U32(total);
      o.Zeros(244);
      movi = start + 12 + 8 + kHdrlSize;
    }
    // Takes in the "movi" code, the frames and ix00, but not idx1, which follows the list.
    const uint64_t moviSize = 4 + static_cast<uint64_t>(n) * (8 + p.frameSize) + 32 + 8ull * n;
    o.At(movi);
    o.Code("LIST");
    o.U32(static_cast<uint32_t>(moviSize));
    o.Code("movi");
    const uint64_t data = movi + 12;
    for (uint32_t i = 0; i < n; ++i) {
      o.At(data + static_cast<uint64_t>(i) * (8 + p.frameSize));
      o.Code("00db");
      o.U32(p.frameSize);
    }
    const uint64_t ix = data + static_cast<uint64_t>(n) * (8 + p.frameSize);
    ixAt.push_back(ix);
    o.At(ix);
    o.Code("ix00");
    o.U32(24 + 8 * n);
    o.U16(2);
    o.U16(0x0100);
    o.U32(n);
    o.Code("00db");
    o.U64(start);
    o.U32(0);
    for (uint32_t i = 0; i < n; ++i) {
      // Points at the frame's data, past its 8-byte header, relative to the base offset written
      // above: the first entry is 16916 in the first segment and 32 in later ones.
      o.U32(static_cast<uint32_t>(data + static_cast<uint64_t>(i) * (8 + p.frameSize) + 8 - start));
      o.U32(p.frameSize);
    }
    if (first) {
      o.Code("idx1");
      o.U32(16 * n);
      for (uint32_t i = 0; i < n; ++i) {
        o.Code("00db");
        o.U32(0x10);
        // Unlike ix00, this points at the chunk header and counts from the "movi" code: 1000-byte
        // frames give 4, 1012, 2020.
        o.U32(static_cast<uint32_t>(4 + static_cast<uint64_t>(i) * (8 + p.frameSize)));
        o.U32(p.frameSize);
      }
    }
    start += size;
  }
  // 212, where the indx header starts: RIFF, hdrl list, avih, strl list, strh, strf. A change to
  // any header before it must change this sum.
  const uint64_t indx = 12 + 12 + 64 + 12 + 64 + 48;
  o.At(indx + 8);
  o.U16(4);
  o.U16(0);
  o.U32(p.segments);
  o.Code("00db");
  o.Zeros(12);
  for (uint64_t at : ixAt) {
    o.U64(at);
    o.U32(32 + 8 * n);
    o.U32(n);
  }
  o.Close();
  return o.ok();
}

}  // namespace avicheck_test
