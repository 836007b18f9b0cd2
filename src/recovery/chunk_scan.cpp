#include "chunk_scan.h"

#include <string.h>

#include <memory>
#include <new>

#include "../index/avi_format.h"
#include "../index/le_bytes.h"
#include "../riff/riff_chunk.h"
#include "../riff/stream_sizes.h"

namespace orvella {

namespace {

bool Is(const uint8_t* p, const char* code) { return memcmp(p, code, 4) == 0; }

// The stream a sample chunk id names, or kNoVideoStream.
uint8_t StreamOf(const uint8_t* id, uint8_t streamCount, uint8_t videoStream) {
  if (id[0] < '0' || id[0] > '9' || id[1] < '0' || id[1] > '9') return kNoVideoStream;
  uint8_t stream = static_cast<uint8_t>((id[0] - '0') * 10 + (id[1] - '0'));
  if (stream >= streamCount) return kNoVideoStream;
  uint8_t expected[4];
  PutChunkId(expected, stream, stream == videoStream);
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

}  // namespace

ScanResult ScanChunks(os::FileHandle file, uint64_t fileSize, const StreamDescription& d,
                      ScanSink& sink) {
  ScanResult result;
  const uint8_t streamCount = StreamCount(d);
  const uint8_t videoStream = d.hasVideo ? 0 : kNoVideoStream;
  std::unique_ptr<RiffChunk> segment(new (std::nothrow) RiffChunk(d));
  if (!segment || !segment->body) {
    result.readFailed = true;
    return result;
  }
  for (uint32_t number = 1;; ++number) {
    uint64_t at = segment->body->GetDataOffset();
    uint32_t n = 0;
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
      uint8_t stream = StreamOf(header, streamCount, videoStream);
      uint32_t size = GetU32(header + 4);
      // Index chunks of a checkpoint or an interrupted close, and the zeros
      // of reserved space, end the segment's data.
      if (stream == kNoVideoStream || size == 0) break;
      uint64_t dataEnd = at + kChunkHeaderSize + size;
      // A chunk the writer would have refused: the segment's RIFF size, its
      // indexes counted, would pass 32 bits.
      uint64_t projected = segment->ProjectedEnd(dataEnd + (size & 1u), n + 1);
      if (segment->RiffSizeFor(projected, n + 1, d.openDml) > kMaxRiffSize) break;
      if (dataEnd > fileSize) {
        result.partialBytes = fileSize - at;
        break;
      }
      if (!sink.Chunk(at, size, stream)) {
        result.stopped = true;
        return result;
      }
      ++n;
      // A chunk of odd size is followed by a pad byte.
      at = dataEnd + (size & 1u);
      if (at > fileSize) at = fileSize;
    }
    if (n == 0) break;
    ++result.segments;
    result.chunksEnd = at;
    uint64_t projected = segment->ProjectedEnd(at, n);
    result.end = segment->RiffSizeFor(projected, n, d.openDml) + segment->start + 8;
    if (!d.openDml || number == kMaxSegments) break;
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

}  // namespace orvella
