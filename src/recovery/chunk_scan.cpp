#include "chunk_scan.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "../base/avi_format.h"
#include "../base/le_bytes.h"
#include "../read/chunk_ids.h"
#include "../read/chunk_resync.h"
#include "../read/movi_scan.h"
#include "../read/page_cache.h"
#include "../riff/riff_chunk.h"
#include "../riff/stream_sizes.h"
#include "handle_source.h"

namespace orvella {

namespace {

bool Is(const uint8_t* p, const char* code) { return memcmp(p, code, 4) == 0; }

// Whether id is the sample chunk id of stream s: the video's "db" or "dc"
// (frames of either kind), the others' as the writer forms them.
bool IsIdOf(const uint8_t* id, uint8_t s, uint8_t videoStream) {
  if (read::SampleStream(id) != s) return false;
  if (s == videoStream) return read::IsVideoCode(id);
  uint8_t expected[4];
  PutChunkId(expected, s, false);
  return memcmp(id, expected, 4) == 0;
}

// The stream a sample chunk id names, or kNoVideoStream.
uint8_t StreamOf(const uint8_t* id, uint8_t streamCount, uint8_t videoStream) {
  int stream = read::SampleStream(id);
  if (stream < 0 || stream >= streamCount) return kNoVideoStream;
  const uint8_t s = static_cast<uint8_t>(stream);
  return IsIdOf(id, s, videoStream) ? s : kNoVideoStream;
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

// Stream s's standard index at `at`, as the writer forms it for a segment
// whose offsets count from base: its entries (8 bytes each) into ix.
// 1 read, 0 not there whole or not such an index, -1 the file cannot be
// read.
int ReadStandardIndex(os::FileHandle file, uint64_t fileSize, uint64_t at, uint8_t s,
                      uint8_t videoStream, uint64_t base, std::vector<uint8_t>& ix,
                      uint64_t* chunkSize, uint8_t* chunkId = nullptr) {
  uint8_t head[kStandardIndexHeaderSize];
  if (at >= fileSize || fileSize - at < sizeof head) return 0;
  if (!os::ReadAt(file, at, head, sizeof head)) return -1;
  uint8_t id[4];
  PutIndexChunkId(id, s);
  uint32_t count = GetU32(head + 12);
  uint64_t size = 8 + uint64_t(GetU32(head + 4));
  if (memcmp(head, id, 4) != 0 || GetU16(head + 8) != 2 || head[11] != 1 ||
      !IsIdOf(head + 16, s, videoStream) || size != kStandardIndexHeaderSize + 8ull * count ||
      size > fileSize - at || GetU32(head + 20) != static_cast<uint32_t>(base) ||
      GetU32(head + 24) != static_cast<uint32_t>(base >> 32))
    return 0;
  ix.resize(static_cast<size_t>(size - kStandardIndexHeaderSize));
  if (!ix.empty() && !os::ReadAt(file, at + kStandardIndexHeaderSize, ix.data(),
                                 static_cast<uint32_t>(ix.size())))
    return -1;
  *chunkSize = size;
  if (chunkId) memcpy(chunkId, head + 16, 4);
  return 1;
}

// The flags a checkpoint's standard indexes (back to back from the
// segment's data end) give each stream's chunks; a stream whose index is
// not there whole, or disagrees with the chunks found, is left as it was.
// False only when the file cannot be read.
bool TakeIndexedFlags(os::FileHandle file, uint64_t fileSize, uint64_t dataEnd, uint64_t base,
                      uint8_t streamCount, uint8_t videoStream, std::vector<Found>& found,
                      std::vector<bool>& indexed) {
  uint64_t at = dataEnd;
  std::vector<uint8_t> ix;
  for (uint8_t s = 0; s < streamCount; ++s) {
    uint64_t size = 0;
    int read = ReadStandardIndex(file, fileSize, at, s, videoStream, base, ix, &size);
    if (read <= 0) return read == 0;
    const uint32_t count = static_cast<uint32_t>(ix.size() / 8);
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


const uint32_t kKeyFrameProbe = 4096;

// Index chunks, an "idx1", a segment's headers: the data ends here.
bool IsStructure(const uint8_t* h) {
  return read::IsStandardIndexId(h) || Is(h, "idx1") || Is(h, "RIFF") || Is(h, "LIST") || Is(h, "indx");
}

bool IsZero(const uint8_t* h, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (h[i]) return false;
  return true;
}

// A sample chunk header of the file's streams whose data lies whole in it.
bool IsWholeChunk(const uint8_t* h, uint64_t at, uint64_t fileSize, uint8_t streamCount,
                  uint8_t videoStream) {
  uint8_t stream = StreamOf(h, streamCount, videoStream);
  if (stream == kNoVideoStream) return false;
  uint32_t size = GetU32(h + 4);
  if (size == 0 && stream != videoStream) return false;
  return fileSize - at - kChunkHeaderSize >= size;
}

// What the bytes behind the chunk at `at` say about it: 1 a chunk header,
// index chunk, zeros or the end of the file follow (the candidate is
// believed), 0 they do not, -1 the file cannot be read.
int Followed(os::FileHandle file, uint64_t fileSize, uint64_t at, uint32_t size,
             uint8_t streamCount, uint8_t videoStream) {
  uint64_t next = at + kChunkHeaderSize + size + (size & 1u);
  if (next >= fileSize) return 1;
  if (fileSize - next < kChunkHeaderSize) return 0;
  uint8_t h[kChunkHeaderSize];
  if (!os::ReadAt(file, next, h, sizeof h)) return -1;
  return IsWholeChunk(h, next, fileSize, streamCount, videoStream) || IsStructure(h) ||
                 IsZero(h, sizeof h)
             ? 1
             : 0;
}

// Recovery's rules over the chunk walk. Stepping over damage, a candidate
// is a whole chunk of the file's streams that a chunk header, an index
// chunk, zeros or the end of the file follow. stopAtStructure: index chunks
// and segment headers end the search (the data being walked ends there);
// otherwise index chunks whose size fits are stepped over whole, since an
// "idx1"'s records read like chunk headers.
class RecoveryRules : public read::MoviRules {
 public:
  RecoveryRules(os::FileHandle file, uint64_t fileSize, uint8_t streamCount, uint8_t videoStream,
                 bool stopAtStructure)
      : file_(file),
        fileSize_(fileSize),
        streamCount_(streamCount),
        videoStream_(videoStream),
        stopAtStructure_(stopAtStructure) {}

  read::ResyncLook Look(uint64_t p, const uint8_t* h, size_t, uint64_t* jumpTo) override {
    if (IsStructure(h)) {
      if (stopAtStructure_) return read::ResyncLook::kStop;
      uint32_t size = GetU32(h + 4);
      bool indexChunk = h[0] == 'i' && (h[1] == 'x' || h[1] == 'd');
      if (!indexChunk) return read::ResyncLook::kNothing;
      // A torn index chunk ends the file: what is behind is its records.
      if (fileSize_ - p - kChunkHeaderSize < size) return read::ResyncLook::kStop;
      *jumpTo = p + kChunkHeaderSize + size + (size & 1u);
      return read::ResyncLook::kJump;
    }
    return IsWholeChunk(h, p, fileSize_, streamCount_, videoStream_)
               ? read::ResyncLook::kCandidate
               : read::ResyncLook::kNothing;
  }

  int Confirmed(uint64_t p, const uint8_t* h, size_t) override {
    return Followed(file_, fileSize_, p, GetU32(h + 4), streamCount_, videoStream_);
  }

  // The walk of a segment's data: its writer's chunk ids only. Index chunks
  // of a checkpoint or an interrupted close, and the next segment's
  // headers, end it; only a dropped video frame is empty.
  read::MoviHead Classify(uint64_t, const uint8_t* h, size_t) override {
    read::MoviHead head;
    head.size = GetU32(h + 4);
    if (IsStructure(h)) {
      head.step = read::MoviStep::kEnd;
      return head;
    }
    const uint8_t stream = StreamOf(h, streamCount_, videoStream_);
    if (stream == kNoVideoStream || (head.size == 0 && stream != videoStream_)) return head;
    head.step = read::MoviStep::kChunk;
    head.stream = stream;
    return head;
  }
  // The writer puts every chunk at an even offset.
  unsigned resyncStride() const override { return 2; }
  // A chunk cut short is the tail a kill tore only when nothing whole
  // follows it: a size damaged elsewhere must not cut the samples behind.
  bool searchesPastTorn() const override { return true; }
  // A chunk the writer would have refused: the segment's RIFF size, its
  // indexes counted, would pass 32 bits.
  bool Admits(uint64_t at, uint32_t size, uint32_t taken) override {
    const uint64_t padded = at + kChunkHeaderSize + size + (size & 1u);
    const uint64_t projected = segment_->ProjectedEnd(padded, taken + 1);
    return segment_->RiffSizeFor(projected, taken + 1, openDml_) <= kMaxRiffSize;
  }
  void SetSegment(const RiffChunk* segment, bool openDml) {
    segment_ = segment;
    openDml_ = openDml;
  }

 private:
  os::FileHandle file_;
  uint64_t fileSize_;
  uint8_t streamCount_;
  uint8_t videoStream_;
  bool stopAtStructure_;
  const RiffChunk* segment_ = nullptr;
  bool openDml_ = false;
};

// From `from` (even), the next chunk header a chunk header (or an index
// chunk, zeros, the end) follows. 1 found, 0 none, -1 read failure.
int NextChunk(os::FileHandle file, uint64_t fileSize, uint64_t from, uint8_t streamCount,
              uint8_t videoStream, bool stopAtStructure, uint64_t* found) {
  HandleSource source(file, fileSize);
  RecoveryRules rules(file, fileSize, streamCount, videoStream, stopAtStructure);
  return read::FindChunk(source, from, 2, rules, found);
}

// A segment a checkpoint finished: its chunks from its standard indexes,
// the header list's records giving where they are. 1 taken (found lists
// them in file order, dataEnd where they end), 0 not finished or its
// indexes do not hold together, -1 the file cannot be read.
int TakeFinishedSegment(os::FileHandle file, uint64_t fileSize, const FinishedIndexes& finished,
                        uint32_t number, uint64_t start, uint64_t dataOffset,
                        uint8_t streamCount, uint8_t videoStream, std::vector<Found>& found,
                        uint64_t* dataEnd, uint8_t (*chunkIds)[4]) {
  found.clear();
  uint64_t firstIndex = UINT64_MAX;
  std::vector<uint8_t> ix;
  for (uint8_t s = 0; s < streamCount; ++s) {
    const uint8_t* indx = finished.indx[s];
    const uint64_t record = 32 + 16ull * (number - 1);
    if (!indx || finished.bytes[s] < record + 16 || GetU32(indx + 12) < number) return 0;
    uint64_t offset = GetU32(indx + record) | (uint64_t(GetU32(indx + record + 4)) << 32);
    uint32_t recordSize = GetU32(indx + record + 8);
    if (offset == 0 && recordSize == 0) continue;  // no chunk of the stream in this segment
    uint64_t size = 0;
    int read =
        ReadStandardIndex(file, fileSize, offset, s, videoStream, start, ix, &size, chunkIds[s]);
    if (read <= 0) return read;
    if (size != recordSize) return 0;
    const uint32_t count = static_cast<uint32_t>(ix.size() / 8);
    for (uint32_t e = 0; e < count; ++e) {
      uint32_t value = GetU32(&ix[8 * e + 4]);
      uint64_t position = start + GetU32(&ix[8 * e]) - kChunkHeaderSize;
      found.push_back(Found{position, value & 0x7FFFFFFFu, s,
                            static_cast<uint8_t>(value >> 31 ? kEntryDelta : 0)});
    }
    if (offset < firstIndex) firstIndex = offset;
  }
  if (found.empty()) return 0;
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.position < b.position; });
  // Chunks one after the other inside the data, the index chunks behind.
  uint64_t end = dataOffset;
  for (const Found& f : found) {
    if (f.position < end) return 0;
    end = f.position + kChunkHeaderSize + f.size + (f.size & 1u);
  }
  if (end != firstIndex) return 0;
  *dataEnd = end;
  return 1;
}

// The chunk headers of a finished segment that are not what its index
// says. False only when the file cannot be read.
bool MendHeaders(os::FileHandle file, const std::vector<Found>& found,
                 const uint8_t (*chunkIds)[4], std::vector<HeaderMend>& mends) {
  for (const Found& f : found) {
    HeaderMend mend = {f.position, {}};
    // The stream's type as its index names it; an empty chunk of a video
    // stream (a dropped frame) is "dc" whatever the type.
    const uint8_t* id = chunkIds[f.stream];
    const ChunkType type = id[2] == 'w' ? kAudioChunk
                           : id[3] == 'c' ? kCompressedChunk
                                          : kWholeFrameChunk;
    PutChunkId(mend.bytes, f.stream, SampleChunkType(type, f.size));
    PutU32(mend.bytes + 4, f.size);
    uint8_t header[kChunkHeaderSize];
    if (!os::ReadAt(file, f.position, header, sizeof header)) return false;
    if (memcmp(header, mend.bytes, sizeof header) != 0) mends.push_back(mend);
  }
  return true;
}

}  // namespace

namespace {

// The chunks a segment's walk finds, and a filler header over each run of
// damaged bytes of eight or more that it steps over.
class WalkSink : public read::MoviSink {
 public:
  WalkSink(std::vector<Found>& found, ScanResult& result) : found_(found), result_(result) {}
  bool Chunk(uint64_t at, const read::MoviHead& head, uint64_t) override {
    found_.push_back(Found{at, head.size, static_cast<uint8_t>(head.stream), 0});
    return true;
  }
  bool Skipped(uint64_t from, uint64_t to) override {
    if (to - from >= kChunkHeaderSize) {
      HeaderMend junk = {from, {'J', 'U', 'N', 'K'}};
      PutU32(junk.bytes + 4, static_cast<uint32_t>(to - from - kChunkHeaderSize));
      result_.mends.push_back(junk);
    }
    if (result_.skippedBytes == 0) result_.firstSkipped = from;
    result_.skippedBytes += to - from;
    return true;
  }

 private:
  std::vector<Found>& found_;
  ScanResult& result_;
};

ScanResult Scan(os::FileHandle file, uint64_t fileSize, const StreamDescription& d,
                const FinishedIndexes* finished, ScanSink& sink) {
  ScanResult result;
  const uint8_t streamCount = StreamCount(d);
  const uint8_t videoStream = d.hasVideo ? 0 : kNoVideoStream;
  const bool openDml = d.openDml;
  const read::KeyFrameRules rules =
      d.hasVideo ? VideoKeyRules(d.video) : read::KeyFrameRules(read::KeyRule::kEveryChunk, 0, 0);
  // Far enough for the parameter sets and SEI before the first picture.
  std::vector<uint8_t> head(rules.readsBitstream() ? kKeyFrameProbe : 0);
  std::vector<Found> found;
  std::vector<bool> indexed;
  // The sample chunk id each finished segment's index names, per stream.
  uint8_t chunkIds[kMaxStreams][4] = {};
  std::unique_ptr<RiffChunk> segment(new (std::nothrow) RiffChunk(d));
  if (!segment || !segment->body) {
    result.readFailed = true;
    return result;
  }
  // Where the kept data ends: the walk's or a finished segment's end.
  uint64_t keptEnd = segment->body->GetDataOffset();
  HandleSource source(file, fileSize);
  read::PageCache cache(&source);
  RecoveryRules walkRules(file, fileSize, streamCount, videoStream, true);
  for (uint32_t number = 1;; ++number) {
    uint64_t at = segment->body->GetDataOffset();
    uint32_t n = 0;
    bool fromIndex = false;
    if (openDml && finished) {
      int taken = TakeFinishedSegment(file, fileSize, *finished, number, segment->start, at,
                                      streamCount, videoStream, found, &at, chunkIds);
      if (taken < 0) {
        result.readFailed = true;
        return result;
      }
      fromIndex = taken == 1;
      n = static_cast<uint32_t>(found.size());
    }
    if (!fromIndex) {
      // Whatever a finished segment's index gave before it proved not to
      // hold together is forgotten.
      found.clear();
      walkRules.SetSegment(segment.get(), openDml);
      WalkSink walkSink(found, result);
      const read::MoviEnd end = read::WalkMovi(cache, at, walkRules, walkSink);
      if (end.stop == read::MoviStop::kReadFailed) {
        result.readFailed = true;
        return result;
      }
      at = end.at;
      n = end.chunks;
      if ((end.stop == read::MoviStop::kShort && fileSize > at) ||
          end.stop == read::MoviStop::kTorn)
        result.partialBytes = fileSize - at;
    }
    if (n == 0) break;
    if (fromIndex && !MendHeaders(file, found, chunkIds, result.mends)) {
      result.readFailed = true;
      return result;
    }
    indexed.assign(streamCount, fromIndex);
    if (openDml && !fromIndex &&
        !TakeIndexedFlags(file, fileSize, at, number == 1 ? 0 : segment->start, streamCount,
                          videoStream, found, indexed)) {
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
        bool delta = f.size == 0 || (take && !RecoveryTakesAsKey(rules, head.data(), take));
        flags = delta ? kEntryDelta : 0;
      }
      if (!sink.Chunk(f.position, f.size, f.stream, flags)) {
        result.stopped = true;
        return result;
      }
    }
    ++result.segments;
    if (fromIndex) ++result.indexedSegments;
    result.chunksEnd = at;
    uint64_t projected = segment->ProjectedEnd(at, n);
    keptEnd = projected;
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
  // Sample chunks behind what is kept would be cut off with the tail. A
  // chunk cut short by the end of the file is the torn tail itself.
  uint64_t from = result.segments ? result.chunksEnd : keptEnd;
  if (result.partialBytes == 0 && from < fileSize) {
    uint64_t past = 0;
    int more = NextChunk(file, fileSize, from, streamCount, videoStream, false, &past);
    if (more < 0) {
      result.readFailed = true;
      return result;
    }
    if (more) result.samplesPastEnd = past;
  }
  return result;
}

}  // namespace

read::KeyFrameRules VideoKeyRules(const VideoDescription& video) {
  const std::vector<uint8_t>& format = video.format;
  const size_t codecSize =
      format.size() > kBitmapInfoHeaderSize ? format.size() - kBitmapInfoHeaderSize : 0;
  return read::KeyFrameRules(read::KeyRuleForVideo(video.compression(), video.handler),
                             codecSize ? &format[kBitmapInfoHeaderSize] : nullptr, codecSize);
}

ScanResult ScanChunks(os::FileHandle file, uint64_t fileSize, const StreamDescription& d,
                      const FinishedIndexes* finished, ScanSink& sink) {
  try {
    return Scan(file, fileSize, d, finished, sink);
  } catch (...) {
    // Memory ran out listing a segment's chunks: nothing is repaired.
    ScanResult failed;
    failed.readFailed = true;
    return failed;
  }
}

}  // namespace orvella
