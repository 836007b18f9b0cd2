/*
 * Holds a file's existing indexes and sizes against what the scan found, without changing
 * anything. CheckIndexes tests the first segment's idx1 and then each stream's super index, down
 * through its standard indexes to single entries; the first mismatch ends a check and gives its
 * problem text. SizesSound separately compares the RIFF and movi sizes. The scan must hold at
 * least one segment before CheckIndexes is called.
 */
#include "index_check.h"

#include "base/le_bytes.h"
#include "read/header_fields.h"

namespace avirepair {

using orvella::GetU32;

namespace {

// The stream number is two decimal digits, so stream 12 with code "wb" matches "12wb".
bool NamesChunk(const uint8_t* id, const ScannedChunk& chunk) {
  return id[0] == '0' + chunk.stream / 10 && id[1] == '0' + chunk.stream % 10 &&
         id[2] == static_cast<uint8_t>(chunk.code[0]) &&
         id[3] == static_cast<uint8_t>(chunk.code[1]);
}

bool CheckIdx1(ReadWindow& window, const ScanResult& scan, std::string* problem) {
  const Segment& first = scan.segments.front();
  if (first.idx1 == 0) {
    *problem = "no idx1";
    return false;
  }
  uint64_t records = first.idx1Size / 16;
  if (first.idx1 + 8 + static_cast<uint64_t>(first.idx1Size) > window.size()) {
    *problem = "the idx1 runs past the end of the file";
    return false;
  }
  // Equal counts also keep the loop below inside the first segment's part of scan.chunks.
  if (records != first.chunkCount) {
    *problem = "the idx1 lists " + std::to_string(records) + " chunks, the first segment holds " +
               std::to_string(first.chunkCount);
    return false;
  }
  // The first record settles the base for all the others. With the movi list at 2048 and its first
  // chunk at 2060, an offset of 2060 gives base 0, while an offset of 4 gives base 2056; a later
  // record counted the other way fails.
  uint64_t base = 0;
  for (uint64_t i = 0; i < records; ++i) {
    const uint8_t* r = window.Get(first.idx1 + 8 + 16 * i, 16);
    if (!r) {
      *problem = "cannot read the idx1";
      return false;
    }
    const ScannedChunk& chunk = scan.chunks[first.firstChunk + i];
    uint32_t offset = GetU32(r + 8);
    // Offsets count from the "movi" type or, for some writers, from the file start.
    if (i == 0) base = offset == chunk.offset ? 0 : first.movi + 8;
    if (!NamesChunk(r, chunk) || GetU32(r + 12) != chunk.size || offset + base != chunk.offset) {
      *problem = "idx1 record " + std::to_string(i) + " does not name the chunk at offset " +
                 std::to_string(chunk.offset);
      return false;
    }
  }
  return true;
}

// The stream's chunks in file order, one after the other.
class StreamCursor {
 public:
  StreamCursor(const ScanResult& scan, uint8_t stream) : scan_(scan), stream_(stream) {}
  const ScannedChunk* Next() {
    while (at_ < scan_.chunks.size()) {
      const ScannedChunk& chunk = scan_.chunks[at_++];
      if (chunk.stream == stream_) return &chunk;
    }
    return nullptr;
  }

 private:
  const ScanResult& scan_;
  uint8_t stream_;
  size_t at_ = 0;
};

// One cursor runs through all the standard indexes of the stream, so their entries, taken
// together, must give its chunks in file order with none left out, repeated or added.
bool CheckStream(ReadWindow& window, const StreamHeader& stream, const ScanResult& scan,
                 uint8_t index, std::string* problem) {
  const std::string name = "stream " + std::to_string(index);
  if (!stream.indexAreaIsIndx) {
    *problem = name + " has no super index";
    return false;
  }
  const uint8_t* h = window.Get(stream.indexArea, 32);
  orvella::read::IndexHeader super;
  if (!h || !orvella::read::DecodeIndexHeader(h + 8, 24, &super) || super.type != 0 ||
      GetU32(h + 4) < 24) {
    *problem = name + ": its indx is not a super index";
    return false;
  }
  uint32_t records = super.entriesInUse;
  // The 24 bytes are the index header behind the chunk header, and each record takes 16: an area
  // of 4120 bytes has room for 256 records.
  if (24 + 16 * static_cast<uint64_t>(records) > stream.indexAreaSize) {
    *problem = name + ": its super index holds more records than its chunk";
    return false;
  }
  StreamCursor cursor(scan, index);
  for (uint32_t k = 0; k < records; ++k) {
    const uint8_t* r = window.Get(stream.indexArea + 32 + 16 * static_cast<uint64_t>(k), 16);
    if (!r) return false;
    uint64_t at = GetU32(r) | static_cast<uint64_t>(GetU32(r + 4)) << 32;
    const uint8_t* ix = window.Get(at, 32);
    orvella::read::IndexHeader standard;
    if (!ix || ix[0] != 'i' || ix[1] != 'x' ||
        !orvella::read::DecodeIndexHeader(ix + 8, 24, &standard) || standard.type != 1) {
      *problem = name + ": super index record " + std::to_string(k) + " names no standard index";
      return false;
    }
    const uint32_t entries = standard.entriesInUse;
    const uint64_t base = standard.baseOffset;
    // 100 entries need 832 bytes in the file but only 824 in the declared size, which leaves out
    // the chunk header.
    if (at + 32 + 8 * static_cast<uint64_t>(entries) > window.size() ||
        24 + 8 * static_cast<uint64_t>(entries) > GetU32(ix + 4)) {
      *problem = name + ": a standard index runs past its chunk or the file";
      return false;
    }
    for (uint32_t j = 0; j < entries; ++j) {
      const uint8_t* e = window.Get(at + 32 + 8 * static_cast<uint64_t>(j), 8);
      const ScannedChunk* chunk = cursor.Next();
      // Entries point at the data, 8 bytes behind the chunk header the scan recorded. Bit 31 of
      // the size flags a non-key frame and is masked off, so 0x80000400 stands for 1024 bytes.
      if (!e || !chunk || base + GetU32(e) != chunk->offset + 8 ||
          (GetU32(e + 4) & 0x7FFFFFFF) != chunk->size) {
        *problem = name + ": its standard index does not list its chunks";
        return false;
      }
    }
  }
  // A stream without chunks passes with an empty super index, since the cursor has nothing left to
  // give.
  if (cursor.Next()) {
    *problem = name + ": chunks missing from its standard indexes";
    return false;
  }
  return true;
}

uint64_t Padded(uint64_t v) { return v + (v & 1); }

}  // namespace

bool SizesSound(const ScanResult& scan, uint64_t fileSize) {
  for (size_t s = 0; s < scan.segments.size(); ++s) {
    const Segment& segment = scan.segments[s];
    const bool isLast = s + 1 == scan.segments.size();
    // With or without the pad byte a writer may have left out.
    uint64_t riffEnd = segment.riff + 8 + static_cast<uint64_t>(segment.riffSize);
    // The last segment is measured against the file size, so bytes behind it make the sizes
    // unsound. A RIFF at 0 with size 1001 ends at 1009 and is accepted for an end of 1009 or 1010.
    uint64_t end = isLast ? fileSize : segment.end;
    if (riffEnd != end && Padded(riffEnd) != end) return false;
    uint64_t moviEnd = segment.movi + 8 + static_cast<uint64_t>(segment.moviSize);
    if (moviEnd != segment.stop && Padded(moviEnd) != Padded(segment.stop)) return false;
  }
  return true;
}

IndexSoundness CheckIndexes(ReadWindow& window, const AviHeader& header, const ScanResult& scan) {
  IndexSoundness result;
  result.idx1Sound = CheckIdx1(window, scan, &result.idx1Problem);
  result.superSound = true;
  // The loop stops at the first unsound stream, which keeps superProblem about that one. The idx1
  // result has no part in it, so either index can be sound alone.
  for (size_t i = 0; i < header.streams.size() && result.superSound; ++i)
    result.superSound =
        CheckStream(window, header.streams[i], scan, static_cast<uint8_t>(i), &result.superProblem);
  return result;
}

}  // namespace avirepair
