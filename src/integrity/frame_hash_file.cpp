/*
 * Writes a text file with a checksum line for each frame or piece of audio, merged across streams
 * by time. OnChunk cuts a chunk into packets; Add hashes each one, queues its line under its
 * stream and lets Emit move lines that are due into out_, which OnChunk then writes. The header
 * goes out just before the first line. OnClose drains the queues, and failed_ carries any earlier
 * failure to its result.
 */
#include "frame_hash_file.h"

#include <inttypes.h>
#include <stdio.h>

#include <new>

namespace orvella {

namespace {

// What the reader's muxer waits for before it lets a stream's lines run
// ahead of one that has none waiting: microseconds.
const int64_t kMaxInterleaveDelta = 10000000;

struct U128 {
  uint64_t hi, lo;
};

// Full product from 32-bit halves. mid adds three values below 2^32, so it cannot overflow; its
// upper part carries into hi. 2^32 times 2^32 gives hi 1, lo 0.
U128 Mul(uint64_t a, uint64_t b) {
  const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  U128 r;
  r.lo = (mid << 32) | (p00 & 0xFFFFFFFFu);
  r.hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
  return r;
}

int Compare(U128 a, U128 b) {
  if (a.hi != b.hi) return a.hi < b.hi ? -1 : 1;
  if (a.lo != b.lo) return a.lo < b.lo ? -1 : 1;
  return 0;
}

// (a + c/2) / c of a 128-bit a, saturated: the reader's rounding to the
// nearest microsecond.
int64_t DivRound(U128 a, uint64_t c) {
  const uint64_t half = c / 2;
  a.lo += half;
  // A sum smaller than what was added has wrapped, so the carry goes to hi.
  if (a.lo < half) ++a.hi;
  uint64_t q = 0, r = 0;
  // Long division, one bit at a time from the top. r stays below c between rounds.
  for (int i = 127; i >= 0; --i) {
    const uint64_t bit = i >= 64 ? (a.hi >> (i - 64)) & 1 : (a.lo >> i) & 1;
    // The shift may push a bit out of r; r is then surely above c, and the wrapped subtraction
    // still leaves the right remainder.
    const bool carry = (r >> 63) != 0;
    r = (r << 1) | bit;
    if (carry || r >= c) {
      r -= c;
      // A quotient bit at 63 or higher does not fit an int64_t.
      if (i >= 63) return INT64_MAX;
      q |= uint64_t(1) << i;
    }
  }
  return q > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(q);
}

// dts must not be negative, as it is multiplied unsigned. With a time base of 1001/30000, dts 1 is
// 33366.67 and rounds to 33367.
int64_t Microseconds(int64_t dts, const StreamTraits& t) {
  return DivRound(Mul(uint64_t(dts), uint64_t(t.tbNum) * 1000000u), t.tbDen);
}

}  // namespace

std::unique_ptr<FrameHashFile> FrameHashFile::Create(const wchar_t* path,
                                                     const StreamDescription& d, DigestKind kind,
                                                     const char** why) {
  // Made before the file, so a system without the hash leaves no output file behind.
  std::unique_ptr<Digest> digest = Digest::Create(kind);
  if (!digest) {
    *why = "the system's hashing could not be started";
    return nullptr;
  }
  std::vector<StreamTraits> traits = TraitsOf(d);
  os::FileHandle file = os::CreateOutputFile(path);
  if (file == os::kInvalidFile) {
    *why = "the frame checksum file could not be created";
    return nullptr;
  }
  std::unique_ptr<FrameHashFile> made(
      new (std::nothrow) FrameHashFile(file, std::move(traits), std::move(digest), kind));
  if (!made) {
    os::Close(file);
    *why = "out of memory";
  }
  return made;
}

// The sizes are read from the member traits_, the parameter having been moved from, so traits_
// must stay declared ahead of the vectors sized by it.
FrameHashFile::FrameHashFile(os::FileHandle file, std::vector<StreamTraits> traits,
                             std::unique_ptr<Digest> digest, DigestKind kind)
    : file_(file),
      traits_(std::move(traits)),
      waiting_(traits_.size()),
      next_(traits_.size(), 0),
      seen_(traits_.size(), false),
      digest_(std::move(digest)),
      kind_(kind) {}

FrameHashFile::~FrameHashFile() {
  if (file_ != os::kInvalidFile) os::Close(file_);
}

void FrameHashFile::OnChunk(uint8_t stream, const void* data, uint32_t size) {
  if (stream >= traits_.size()) return;
  StreamTraits& t = traits_[stream];
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // An empty chunk teaches nothing, so the first one with data is used, before t decides below how
  // the chunk is cut.
  if (!seen_[stream] && size > 0) {
    LearnFromFirstChunk(&t, p, size);
    seen_[stream] = true;
  }
  if (t.countsChunks) {
    if (size == 0 && t.parsed) {
      ++next_[stream];  // the frame keeps its time; no line
      return;
    }
    Add(stream, next_[stream]++, 1, p, size);
  } else {
    // With pieceBytes 4096 and blockAlign 4, a chunk of 10000 bytes gives pieces of 4096, 4096 and
    // 1808 bytes lasting 1024, 1024 and 452. pieceBytes 0 keeps the chunk whole; an empty chunk
    // adds no line.
    const uint32_t piece = t.pieceBytes ? t.pieceBytes : size;
    for (uint32_t at = 0; at < size; at += piece) {
      const uint32_t n = size - at < piece ? size - at : piece;
      const int64_t blocks = n / t.blockAlign;
      Add(stream, next_[stream], blocks, p + at, n);
      next_[stream] += blocks;
    }
  }
  // Lines go to the system with each chunk: a kill loses none that were
  // due.
  if (!out_.empty() && !failed_) {
    failed_ = !os::RealWrite(file_, out_.data(), static_cast<uint32_t>(out_.size()));
    out_.clear();
  }
}

void FrameHashFile::Add(uint8_t stream, int64_t dts, int64_t duration, const uint8_t* data,
                        uint32_t size) {
  char hex[65];
  // The line is still queued, with an empty hash, but failed_ stops further writes and makes
  // OnClose return false.
  if (!digest_->Hex(data, size, hex)) {
    failed_ = true;
    hex[0] = 0;
  }
  // The longest line, with a SHA-256 hash, takes 148 characters and the NUL.
  char line[160];
  const int64_t pts = traits_[stream].reorders ? INT64_MIN : dts;
  snprintf(line, sizeof line, "%d, %10" PRId64 ", %10" PRId64 ", %8" PRId64 ", %8u, %s\n",
           int(stream), dts, pts, duration, unsigned(size), hex);
  waiting_[stream].push_back(Line{dts, line});
  // The muxer's rule, applied after each packet as it does.
  for (;;) {
    const int head = Head();
    if (head < 0) return;
    bool all = true;
    for (const auto& q : waiting_) all = all && !q.empty();
    // While some stream has nothing waiting, an earlier line could still come from it, so the head
    // is held until the span grows too long.
    if (!all && !SpanPastLimit(head)) return;
    Emit(head);
  }
}

// The stream whose front line is earliest, or -1 when nothing waits. Cross-multiplying avoids
// rounding: dts 1800 at 1/48000 against dts 1 at 1/25 compares 45000 with 48000, so the first is
// earlier.
int FrameHashFile::Head() const {
  int best = -1;
  for (size_t s = 0; s < waiting_.size(); ++s) {
    if (waiting_[s].empty()) continue;
    if (best < 0) {
      best = int(s);
      continue;
    }
    // dts_s x tb_s against dts_best x tb_best, exactly; a tie keeps the
    // lower stream.
    const StreamTraits& a = traits_[s];
    const StreamTraits& b = traits_[size_t(best)];
    const U128 x = Mul(uint64_t(waiting_[s].front().dts), uint64_t(a.tbNum) * b.tbDen);
    const U128 y = Mul(uint64_t(waiting_[size_t(best)].front().dts), uint64_t(b.tbNum) * a.tbDen);
    if (Compare(x, y) < 0) best = int(s);
  }
  return best;
}

// Measures from the head's time to the latest line queued in any stream. A head at 2 s and a last
// line at 12.5 s pass the limit; a span of exactly 10 s does not.
bool FrameHashFile::SpanPastLimit(int head) const {
  const int64_t top = Microseconds(waiting_[size_t(head)].front().dts, traits_[size_t(head)]);
  int64_t delta = INT64_MIN;
  for (size_t s = 0; s < waiting_.size(); ++s) {
    if (waiting_[s].empty()) continue;
    const int64_t last = Microseconds(waiting_[s].back().dts, traits_[s]);
    if (last - top > delta) delta = last - top;
  }
  return delta > kMaxInterleaveDelta;
}

// The stream's queue must hold a line.
void FrameHashFile::Emit(int stream) {
  if (!headerWritten_) {
    out_ += HeaderText();
    headerWritten_ = true;
  }
  out_ += waiting_[size_t(stream)].front().text;
  waiting_[size_t(stream)].pop_front();
}

// No more packets can come, so lines leave in time order without waiting for empty streams. A
// capture without chunks still gets its header.
void FrameHashFile::Flush() {
  for (int head = Head(); head >= 0; head = Head()) Emit(head);
  if (!headerWritten_) {
    out_ += HeaderText();
    headerWritten_ = true;
  }
}

std::string FrameHashFile::HeaderText() const {
  std::string h = "#format: frame checksums\n#version: 2\n";
  h += kind_ == DigestKind::kMd5 ? "#hash: MD5\n" : "#hash: SHA256\n";
  char line[200];
  std::unique_ptr<Digest> md = Digest::Create(kind_);
  for (size_t i = 0; i < traits_.size(); ++i) {
    const std::vector<uint8_t>& e = traits_[i].extradata;
    // Streams without extradata get no line here.
    if (e.empty()) continue;
    char hex[65] = "";
    if (!md || !md->Hex(e.data(), e.size(), hex)) hex[0] = 0;
    snprintf(line, sizeof line, "#extradata %d, %31u, %s\n", int(i), unsigned(e.size()), hex);
    h += line;
  }
  h += "#software: orvella\n";
  for (size_t i = 0; i < traits_.size(); ++i) {
    const StreamTraits& t = traits_[i];
    const int s = int(i);
    snprintf(line, sizeof line, "#tb %d: %u/%u\n#media_type %d: %s\n#codec_id %d: %s\n", s,
             t.tbNum, t.tbDen, s, t.video ? "video" : "audio", s, t.codec.c_str());
    h += line;
    if (t.video)
      snprintf(line, sizeof line, "#dimensions %d: %ux%u\n#sar %d: %u/%u\n", s, t.width, t.height,
               s, t.sarNum, t.sarDen);
    else
      snprintf(line, sizeof line, "#sample_rate %d: %u\n#channel_layout_name %d: %s\n", s,
               t.sampleRate, s, t.layout.c_str());
    h += line;
  }
  h += "#stream#, dts,        pts, duration,     size, hash\n";
  return h;
}

// The argument is ignored: the queued lines are written whether or not the capture closed
// completely.
bool FrameHashFile::OnClose(bool) {
  Flush();
  if (!out_.empty() && !failed_)
    failed_ = !os::RealWrite(file_, out_.data(), static_cast<uint32_t>(out_.size()));
  out_.clear();
  os::Close(file_);
  file_ = os::kInvalidFile;
  return !failed_;
}

}  // namespace orvella
