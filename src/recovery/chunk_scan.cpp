#include "chunk_scan.h"

#include <string.h>

#include <memory>
#include <new>
#include <vector>

#include "../format/reader_layout.h"
#include "../index/avi_format.h"
#include "../index/le_bytes.h"
#include "../riff/riff_chunk.h"
#include "../riff/stream_sizes.h"
#include "key_frame_guess.h"

namespace orvella {

namespace {

bool Is(const uint8_t* p, const char* code) { return memcmp(p, code, 4) == 0; }

// The type of stream's chunks.
ChunkType TypeOf(uint8_t stream, uint8_t videoStream, ChunkType videoType) {
  return stream == videoStream ? videoType : kAudioChunk;
}

// The stream a sample chunk's header names, with the id the writer gives a
// chunk of its size, or kNoVideoStream.
uint8_t StreamOf(const uint8_t* header, uint8_t streamCount, uint8_t videoStream,
                 ChunkType videoType) {
  const uint8_t* id = header;
  if (id[0] < '0' || id[0] > '9' || id[1] < '0' || id[1] > '9') return kNoVideoStream;
  uint8_t stream = static_cast<uint8_t>((id[0] - '0') * 10 + (id[1] - '0'));
  if (stream >= streamCount) return kNoVideoStream;
  uint8_t expected[4];
  PutChunkId(expected, stream,
             SampleChunkType(TypeOf(stream, videoStream, videoType), GetU32(header + 4)));
  return memcmp(id, expected, 4) == 0 ? stream : kNoVideoStream;
}

// An "AVIX" segment's headers, as a rollover writes them, at start.
bool SegmentStartsAt(os::FileHandle file, uint64_t fileSize, const RiffChunk& segment) {
  uint64_t dataOffset = segment.body->GetDataOffset();
  if (dataOffset > fileSize) return false;
  uint8_t riff[20], movi[12];
  if (!os::ReadAt(file, segment.start, riff, sizeof riff) ||
      !os::ReadAt(file, dataOffset - kMoviHeaderSize, movi, sizeof movi))
    return false;
  return Is(riff, "RIFF") && Is(riff + 8, "AVIX") && Is(riff + 12, "JUNK") && Is(movi, "LIST") &&
         Is(movi + 8, "movi");
}

// One chunk of the segment being walked.
struct Found {
  uint64_t position;
  uint32_t size;
  uint8_t stream;
  uint8_t flags;
};

// The flags a checkpoint's standard indexes (back to back from the
// segment's data end) give each stream's chunks; a stream whose index is
// not there whole, or disagrees with the chunks found, is left as it was.
// False only when the file cannot be read.
bool TakeIndexedFlags(os::FileHandle file, uint64_t fileSize, uint64_t dataEnd, uint64_t base,
                      uint8_t streamCount, uint8_t videoStream, ChunkType videoType,
                      std::vector<Found>& found,
                      std::vector<bool>& indexed) {
  uint64_t at = dataEnd;
  std::vector<uint8_t> ix;
  for (uint8_t s = 0; s < streamCount; ++s) {
    uint8_t head[kStandardIndexHeaderSize];
    if (fileSize - at < sizeof head) return true;
    if (!os::ReadAt(file, at, head, sizeof head)) return false;
    uint8_t id[4], chunkId[4];
    PutIndexChunkId(id, s);
    PutChunkId(chunkId, s, TypeOf(s, videoStream, videoType));
    uint32_t count = GetU32(head + 12);
    uint64_t size = 8 + uint64_t(GetU32(head + 4));
    if (memcmp(head, id, 4) != 0 || GetU16(head + 8) != 2 || head[11] != 1 ||
        memcmp(head + 16, chunkId, 4) != 0 || size != kStandardIndexHeaderSize + 8ull * count ||
        size > fileSize - at || GetU32(head + 20) != static_cast<uint32_t>(base) ||
        GetU32(head + 24) != static_cast<uint32_t>(base >> 32))
      return true;
    ix.resize(static_cast<size_t>(size - kStandardIndexHeaderSize));
    if (!ix.empty() && !os::ReadAt(file, at + kStandardIndexHeaderSize, ix.data(),
                                   static_cast<uint32_t>(ix.size())))
      return false;
    // Entry by entry against the stream's chunks, in file order.
    uint32_t e = 0;
    bool agrees = true;
    for (const Found& f : found) {
      if (f.stream != s) continue;
      if (e == count) {
        agrees = false;
        break;
      }
      uint32_t offset = GetU32(&ix[8 * e]), value = GetU32(&ix[8 * e + 4]);
      if (uint64_t(offset) + base != f.position + kChunkHeaderSize || (value & 0x7FFFFFFFu) != f.size)
        agrees = false;
      ++e;
    }
    if (agrees && e == count) {
      e = 0;
      for (Found& f : found)
        if (f.stream == s) f.flags = GetU32(&ix[8 * e++ + 4]) >> 31 ? kEntryDelta : 0;
      indexed[s] = true;
    }
    at += size;
  }
  return true;
}

}  // namespace

namespace {

ScanResult Scan(os::FileHandle file, uint64_t fileSize, const StreamDescription& d,
                ScanSink& sink) {
  ScanResult result;
  const uint8_t streamCount = StreamCount(d);
  const uint8_t videoStream = d.hasVideo ? 0 : kNoVideoStream;
  const ChunkType videoType = VideoChunkType(d);
  const bool openDml = d.openDml;
  KeyFrameGuess guess(d.video);
  std::vector<uint8_t> head(guess.wanted());
  std::vector<Found> found;
  std::vector<bool> indexed;
  std::unique_ptr<RiffChunk> segment(new (std::nothrow) RiffChunk(d));
  if (!segment || !segment->body) {
    result.readFailed = true;
    return result;
  }
  for (uint32_t number = 1;; ++number) {
    uint64_t at = segment->body->GetDataOffset();
    uint32_t n = 0;
    found.clear();
    for (;;) {
      if (fileSize - at < kChunkHeaderSize) {
        if (fileSize > at) result.partialBytes = fileSize - at;
        break;
      }
      uint8_t header[kChunkHeaderSize];
      if (!os::ReadAt(file, at, header, sizeof header)) {
        result.readFailed = true;
        return result;
      }
      uint8_t stream = StreamOf(header, streamCount, videoStream, videoType);
      uint32_t size = GetU32(header + 4);
      // Index chunks of a checkpoint or an interrupted close, and the zeros
      // of reserved space, end the segment's data. Only a dropped video
      // frame is empty.
      if (stream == kNoVideoStream || (size == 0 && stream != videoStream)) break;
      uint64_t dataEnd = at + kChunkHeaderSize + size;
      // A chunk the writer would have refused: the segment's RIFF size, its
      // indexes counted, would pass 32 bits.
      uint64_t projected = segment->ProjectedEnd(dataEnd + (size & 1u), n + 1);
      if (segment->RiffSizeFor(projected, n + 1, openDml) > kMaxRiffSize) break;
      if (dataEnd > fileSize) {
        result.partialBytes = fileSize - at;
        break;
      }
      found.push_back(Found{at, size, stream, 0});
      ++n;
      // A chunk of odd size is followed by a pad byte.
      at = dataEnd + (size & 1u);
      if (at > fileSize) at = fileSize;
    }
    if (n == 0) break;
    indexed.assign(streamCount, false);
    if (openDml && !TakeIndexedFlags(file, fileSize, at, number == 1 ? 0 : segment->start,
                                     streamCount, videoStream, videoType, found, indexed)) {
      result.readFailed = true;
      return result;
    }
    for (const Found& f : found) {
      uint32_t flags = f.flags;
      if (f.stream == videoStream && !indexed[f.stream]) {
        uint32_t take = f.size < head.size() ? f.size : static_cast<uint32_t>(head.size());
        if (take && !os::ReadAt(file, f.position + kChunkHeaderSize, head.data(), take)) {
          result.readFailed = true;
          return result;
        }
        flags = f.size == 0 || !guess.IsKey(head.data(), take) ? kEntryDelta : 0;
      }
      if (!sink.Chunk(f.position, f.size, f.stream, flags)) {
        result.stopped = true;
        return result;
      }
    }
    ++result.segments;
    result.chunksEnd = at;
    uint64_t projected = segment->ProjectedEnd(at, n);
    result.end = segment->RiffSizeFor(projected, n, openDml) + segment->start + 8;
    if (!openDml || number == kMaxSegments) break;
    std::unique_ptr<RiffChunk> next(new (std::nothrow)
                                        RiffChunk(projected, streamCount, videoStream));
    if (!next || !next->body) {
      result.readFailed = true;
      return result;
    }
    if (!SegmentStartsAt(file, fileSize, *next)) break;
    if (!sink.Segment(projected)) {
      result.stopped = true;
      return result;
    }
    segment = std::move(next);
  }
  return result;
}

}  // namespace

ScanResult ScanChunks(os::FileHandle file, uint64_t fileSize, const StreamDescription& d,
                      ScanSink& sink) {
  try {
    return Scan(file, fileSize, d, sink);
  } catch (...) {
    // Memory ran out listing a segment's chunks: nothing is repaired.
    ScanResult failed;
    failed.readFailed = true;
    return failed;
  }
}

}  // namespace orvella
