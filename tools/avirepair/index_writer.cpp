/*
 * Streams the planned index chunks into the file through a buffer that appends at a running
 * position. An idx1 for the first segment's room goes out first, through an output of its own;
 * then one sequential run from dataEnd writes the pad byte and whichever of the standard indexes
 * and the closing idx1 the plan asks for. The positions were fixed by the plan, so the chunks must
 * come out in the planned order and length.
 */
#include "index_writer.h"

#include <string.h>

#include <vector>

#include "base/le_bytes.h"

namespace avirepair {

using orvella::PutU16;
using orvella::PutU32;
using orvella::PutU64;

namespace {

// at_ is the file position of the buffer's first byte and moves only after a successful write. No
// destructor flushes, so the last bytes reach the file only through a final Flush.
class BufferedOutput {
 public:
  BufferedOutput(RandomAccessFile& out, uint64_t at) : out_(out), at_(at) {
    buffer_.reserve(kSize);
  }
  bool Put(const uint8_t* p, size_t n) {
    buffer_.insert(buffer_.end(), p, p + n);
    return buffer_.size() < kSize || Flush();
  }
  bool Flush() {
    if (buffer_.empty()) return true;
    if (!out_.WriteAt(at_, buffer_.data(), buffer_.size())) return false;
    at_ += buffer_.size();
    buffer_.clear();
    return true;
  }
  uint64_t position() const { return at_ + buffer_.size(); }

 private:
  static const size_t kSize = 256 * 1024;
  RandomAccessFile& out_;
  uint64_t at_;
  std::vector<uint8_t> buffer_;
};

// Two decimal digits, so it holds for streams below 100: stream 12 with code "wb" gives "12wb".
void PutId(uint8_t* p, uint8_t stream, const char* code) {
  p[0] = static_cast<uint8_t>('0' + stream / 10);
  p[1] = static_cast<uint8_t>('0' + stream % 10);
  p[2] = static_cast<uint8_t>(code[0]);
  p[3] = static_cast<uint8_t>(code[1]);
}

bool PutIdx1(BufferedOutput& out, const ScanResult& scan) {
  const Segment& first = scan.segments.front();
  uint8_t header[8];
  memcpy(header, "idx1", 4);
  PutU32(header + 4, static_cast<uint32_t>(kIdx1RecordSize * first.chunkCount));
  if (!out.Put(header, 8)) return false;
  for (size_t c = 0; c < first.chunkCount; ++c) {
    const ScannedChunk& chunk = scan.chunks[first.firstChunk + c];
    uint8_t r[kIdx1RecordSize];
    PutId(r, chunk.stream, chunk.code);
    PutU32(r + 4, chunk.key ? kIndexFlagKeyFrame : 0);
    // Offsets count from 8 bytes into the movi list: a chunk at movi + 12 gets 4.
    PutU32(r + 8, static_cast<uint32_t>(chunk.offset - (first.movi + 8)));
    PutU32(r + 12, chunk.size);
    if (!out.Put(r, sizeof r)) return false;
  }
  return true;
}

bool PutStandardIndex(BufferedOutput& out, const ScanResult& scan, const IndexPlan& plan,
                      const StandardIndexSlot& slot) {
  const Segment& segment = scan.segments[slot.segment];
  uint8_t h[kStandardIndexHeaderSize] = {0};
  h[0] = 'i';
  h[1] = 'x';
  h[2] = static_cast<uint8_t>('0' + slot.stream / 10);
  h[3] = static_cast<uint8_t>('0' + slot.stream % 10);
  // The size leaves out the chunk's own 8 header bytes: 3 entries give 24 + 24 = 48.
  PutU32(h + 4, kStandardIndexHeaderSize - 8 + 8 * slot.entries);
  PutU16(h + 8, 2);  // wLongsPerEntry
  h[10] = 0;         // bIndexSubType
  h[11] = 1;         // bIndexType: AVI_INDEX_OF_CHUNKS
  PutU32(h + 12, slot.entries);
  PutId(h + 16, slot.stream, plan.totals[slot.stream].code);
  PutU64(h + 20, segment.riff);  // qwBaseOffset
  if (!out.Put(h, sizeof h)) return false;
  for (size_t c = 0; c < segment.chunkCount; ++c) {
    const ScannedChunk& chunk = scan.chunks[segment.firstChunk + c];
    if (chunk.stream != slot.stream) continue;
    uint8_t e[8];
    // Entries point at the data, behind the chunk header, relative to the segment's start: riff
    // 1000 and a chunk at 5000 give 4008.
    PutU32(e, static_cast<uint32_t>(chunk.offset + 8 - segment.riff));
    // Bit 31 marks a chunk that is not a key frame, the reverse of the idx1 flag.
    PutU32(e + 4, chunk.size | (chunk.key ? 0 : 0x80000000u));
    if (!out.Put(e, sizeof e)) return false;
  }
  return true;
}

bool WriteAll(const AviHeader& header, const ScanResult& scan, const IndexPlan& plan,
              RandomAccessFile& file) {
  if (plan.idx1InRoom) {
    BufferedOutput out(file, plan.idx1RoomAt);
    if (!PutIdx1(out, scan)) return false;
    uint64_t left = plan.idx1RoomEnd - out.position();
    // Only the filler's header is written; the bytes behind it keep their old content. With
    // exactly 8 bytes left its size is 0, with fewer there is no filler.
    if (left >= 8) {
      uint8_t junk[8];
      memcpy(junk, "JUNK", 4);
      PutU32(junk + 4, static_cast<uint32_t>(left - 8));
      if (!out.Put(junk, 8)) return false;
    }
    if (!out.Flush()) return false;
  }
  BufferedOutput out(file, plan.dataEnd);
  if (plan.indexAt != plan.dataEnd) {
    const uint8_t pad = 0;
    if (!out.Put(&pad, 1)) return false;
  }
  if (plan.standardIndexes)
    for (const StandardIndexSlot& slot :
         StandardIndexSlots(scan, header.streams.size(), plan.indexAt))
      if (!PutStandardIndex(out, scan, plan, slot)) return false;
  if (plan.idx1AtEnd && !PutIdx1(out, scan)) return false;
  return out.Flush();
}

}  // namespace

bool WriteIndexes(const AviHeader& header, const ScanResult& scan, const IndexPlan& plan,
                  RandomAccessFile& file, std::string* error) {
  if (WriteAll(header, scan, plan, file)) return true;
  *error = "cannot write the index: " + file.error();
  return false;
}

}  // namespace avirepair
