#include "index_plan.h"

#include <string.h>

#include <algorithm>

#include "base/le_bytes.h"

namespace avirepair {

using orvella::PutU16;
using orvella::PutU32;
using orvella::PutU64;

namespace {

const uint64_t kMaxRiffSize = 0xFFFFFFFF;
const uint32_t kMaxStandardIndexChunk = 0x7FFFFFFF;  // bit 31 flags a non-key frame

std::vector<uint8_t> U32(uint32_t v) {
  std::vector<uint8_t> bytes(4);
  PutU32(bytes.data(), v);
  return bytes;
}

// Only what differs from the file becomes a patch: a sound field is never
// rewritten.
void SetIfChanged(ReadWindow& window, IndexPlan* plan, uint64_t at, std::vector<uint8_t> bytes,
                  const std::string& what) {
  // Bytes that cannot be read count as changed, so the patch is still planned.
  const uint8_t* now = window.Get(at, bytes.size());
  if (now && std::equal(bytes.begin(), bytes.end(), now)) return;
  plan->patches.push_back(Patch{at, std::move(bytes)});
  plan->changes.push_back(what);
}

void SetU32(ReadWindow& window, IndexPlan* plan, uint64_t at, uint32_t value,
            const std::string& field) {
  const uint8_t* now = window.Get(at, 4);
  std::string was = now ? std::to_string(orvella::GetU32(now)) : "missing";
  SetIfChanged(window, plan, at, U32(value), field + ": " + was + " -> " + std::to_string(value));
}

uint32_t Clamp32(uint64_t v) { return v > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(v); }

uint32_t Duration(const StreamHeader& stream, uint64_t chunks, uint64_t bytes) {
  // Streams with a sample size are measured in samples, others in chunks: 176400 bytes at 4 bytes
  // a sample give 44100.
  return Clamp32(stream.sampleSize ? bytes / stream.sampleSize : chunks);
}

// Where the kept part of a segment's movi list ends: behind it the new
// index (or the first segment's new idx1) is written, or the file is cut.
uint64_t KeptUpTo(const ScanResult& scan, const IndexPlan& plan, size_t s) {
  const Segment& segment = scan.segments[s];
  const bool isLast = s + 1 == scan.segments.size();
  return isLast || (s == 0 && plan.idx1InRoom) ? segment.dataEnd : segment.stop;
}

// A reader walking a kept movi list must step over what is no chunk: each
// run of such bytes becomes a "JUNK" chunk (its first 8 bytes, never part of
// a whole chunk, take the header), and each old "ix##" chunk, which the new
// indexes replace, is renamed "JUNK" at its size.
void FillGaps(const ScanResult& scan, IndexPlan* plan) {
  uint64_t wrapped = 0, renamed = 0;
  for (const SkippedRun& run : scan.skipped) {
    if (run.segment >= scan.segments.size() ||
        run.offset + run.length > KeptUpTo(scan, *plan, run.segment))
      continue;
    if (run.length < 8) {
      if (plan->shortRuns++ == 0) plan->firstShortRun = run.offset;
      continue;
    }
    if (run.length - 8 > 0xFFFFFFFF) continue;  // the segment is refused for its size
    std::vector<uint8_t> junk = {'J', 'U', 'N', 'K', 0, 0, 0, 0};
    PutU32(junk.data() + 4, static_cast<uint32_t>(run.length - 8));
    plan->patches.push_back(Patch{run.offset, std::move(junk)});
    ++wrapped;
  }
  for (const IndexChunkSeen& old : scan.indexChunks) {
    if (old.segment >= scan.segments.size() ||
        old.offset + 8 + old.size > KeptUpTo(scan, *plan, old.segment))
      continue;
    plan->patches.push_back(Patch{old.offset, {'J', 'U', 'N', 'K'}});
    ++renamed;
  }
  if (wrapped)
    plan->changes.push_back(std::to_string(wrapped) +
                            " run(s) of bytes among the data that are no chunks: each made a "
                            "JUNK chunk");
  if (renamed)
    plan->changes.push_back(std::to_string(renamed) +
                            " old standard index chunk(s) among the data: renamed JUNK");
}

}  // namespace

// The result depends on the arguments alone, so calling it again with the plan's indexAt gives the
// same positions that the super index records name. Every chunk's stream number must be below
// streamCount, as it indexes counts directly.
std::vector<StandardIndexSlot> StandardIndexSlots(const ScanResult& scan, size_t streamCount,
                                                  uint64_t indexAt) {
  std::vector<StandardIndexSlot> slots;
  std::vector<uint32_t> counts(streamCount);
  uint64_t at = indexAt;
  for (size_t s = 0; s < scan.segments.size(); ++s) {
    const Segment& segment = scan.segments[s];
    std::fill(counts.begin(), counts.end(), 0);
    for (size_t c = 0; c < segment.chunkCount; ++c)
      ++counts[scan.chunks[segment.firstChunk + c].stream];
    for (size_t i = 0; i < streamCount; ++i) {
      // A stream without chunks in a segment gets no slot there, hence no super index record for
      // that segment.
      if (counts[i] == 0) continue;
      slots.push_back(StandardIndexSlot{s, static_cast<uint8_t>(i), at, counts[i]});
      // 100 entries take 32 + 800 = 832 bytes, so a slot at 10000 is followed by one at 10832. The
      // lengths are multiples of 8, and slots stay word-aligned without padding if indexAt is.
      at += kStandardIndexHeaderSize + 8 * static_cast<uint64_t>(counts[i]);
    }
  }
  return slots;
}

namespace {

// Each stream's chunks, bytes, key frames and length, and the chunk code
// its indexes name.
void CountStreamTotals(const AviHeader& header, const ScanResult& scan, IndexPlan* plan) {
  const size_t streamCount = header.streams.size();
  plan->totals.resize(streamCount);
  for (const ScannedChunk& chunk : scan.chunks) {
    StreamTotals& t = plan->totals[chunk.stream];
    if (t.chunks == 0) {
      t.code[0] = chunk.code[0];
      t.code[1] = chunk.code[1];
    }
    ++t.chunks;
    t.bytes += chunk.size;
    t.keyFrames += chunk.key;
  }
  for (size_t i = 0; i < streamCount; ++i) {
    StreamTotals& t = plan->totals[i];
    t.length = Duration(header.streams[i], t.chunks, t.bytes);
    if (t.chunks == 0) {
      t.code[0] = IsAudio(header.streams[i]) ? 'w' : 'd';
      t.code[1] = IsAudio(header.streams[i]) ? 'b' : 'c';
    }
  }
}

// OpenDML (standard indexes and super indexes) or an idx1 alone. False,
// with error, when a chunk is too large for the layout.
bool ChooseLayout(const AviHeader& header, const ScanResult& scan, IndexPlan* plan,
                  std::string* error) {
  const bool oneSegment = scan.segments.size() == 1;
  plan->openDml = !oneSegment;
  bool everyArea = true;
  for (const StreamHeader& stream : header.streams) {
    if (stream.indexAreaIsIndx) plan->openDml = true;
    if (stream.indexArea == 0) everyArea = false;
  }
  // One segment with a super index somewhere but no room for all of them:
  // the idx1 alone describes the file, and the super indexes are emptied.
  if (oneSegment && !everyArea) plan->openDml = false;

  if (plan->openDml) {
    for (const ScannedChunk& chunk : scan.chunks)
      if (chunk.size > kMaxStandardIndexChunk) {
        *error = "a chunk of 2 GiB or more cannot be listed in a standard index";
        return false;
      }
  }
  return true;
}

// Where the new indexes go, behind the last whole chunk, and where the file
// and the last movi list end.
void PlaceIndexes(const ScanResult& scan, size_t streamCount, IndexPlan* plan,
                  std::vector<StandardIndexSlot>* slots, uint64_t* moviEnd) {
  const Segment& first = scan.segments.front();
  const Segment& last = scan.segments.back();
  const bool oneSegment = scan.segments.size() == 1;
  plan->dataEnd = last.dataEnd;
  plan->indexAt = last.dataEnd + (last.dataEnd & 1);
  plan->standardIndexes = plan->openDml;
  plan->idx1AtEnd = oneSegment;
  *moviEnd = plan->indexAt;
  if (plan->openDml) {
    *slots = StandardIndexSlots(scan, streamCount, plan->indexAt);
    for (const StandardIndexSlot& slot : *slots)
      *moviEnd = slot.at + kStandardIndexHeaderSize + 8 * static_cast<uint64_t>(slot.entries);
  }
  plan->fileEnd =
      *moviEnd + (oneSegment ? 8 + kIdx1RecordSize * static_cast<uint64_t>(first.chunkCount) : 0);
}

// The first segment's idx1 when further segments follow it: rebuilt in its
// room, or renamed, or left to the super index. Whether an idx1 describes
// the file.
bool PlanFirstIdx1(ReadWindow& window, const ScanResult& scan, const IndexSoundness& sound,
                   IndexPlan* plan) {
  const Segment& first = scan.segments.front();
  const bool oneSegment = scan.segments.size() == 1;
  bool haveIdx1 = oneSegment || sound.idx1Sound;
  if (!oneSegment && !sound.idx1Sound) {
    uint64_t need = 8 + kIdx1RecordSize * static_cast<uint64_t>(first.chunkCount);
    // Behind the last whole chunk lie only the old index or bytes that are no chunks.
    uint64_t roomAt = first.dataEnd + (first.dataEnd & 1);
    uint64_t room = first.end > roomAt ? first.end - roomAt : 0;
    if (room == need || room >= need + 8) {
      plan->idx1InRoom = true;
      plan->idx1RoomAt = roomAt;
      plan->idx1RoomEnd = first.end;
      haveIdx1 = true;
      plan->changes.push_back("segment 0: idx1 rebuilt in its place (" +
                              std::to_string(first.chunkCount) + " records)");
    } else if (first.idx1) {
      // A wrong idx1 that cannot be replaced is renamed: readers skip it.
      SetIfChanged(
          window, plan, first.idx1, {'J', 'U', 'N', 'K'},
          "segment 0: its idx1 does not fit its chunks; renamed JUNK (no room for a new one)");
    } else {
      plan->changes.push_back("segment 0: no room for an idx1; readers use the super index");
    }
  }
  return haveIdx1;
}

// Segment and movi sizes. False, with error, when a segment would pass
// 4 GiB.
bool PlanSegmentSizes(ReadWindow& window, const ScanResult& scan, uint64_t moviEnd, IndexPlan* plan,
                      std::string* error) {
  for (size_t s = 0; s < scan.segments.size(); ++s) {
    const Segment& segment = scan.segments[s];
    const bool isLast = s + 1 == scan.segments.size();
    uint64_t end = isLast ? plan->fileEnd : segment.end;
    uint64_t segmentMoviEnd = isLast ? moviEnd : segment.stop;
    if (s == 0 && plan->idx1InRoom) segmentMoviEnd = plan->idx1RoomAt;
    if (end - segment.riff - 8 > kMaxRiffSize) {
      *error = "segment " + std::to_string(s) + " would pass 4 GiB with its index";
      return false;
    }
    const std::string name = "segment " + std::to_string(s);
    SetU32(window, plan, segment.riff + 4, static_cast<uint32_t>(end - segment.riff - 8),
           name + " RIFF size");
    SetU32(window, plan, segment.movi + 4, static_cast<uint32_t>(segmentMoviEnd - segment.movi - 8),
           name + " movi size");
  }
  return true;
}

// Main header, OpenDML header and stream headers.
void PlanHeaderFields(ReadWindow& window, const AviHeader& header, const ScanResult& scan,
                      bool haveIdx1, IndexPlan* plan) {
  const size_t streamCount = header.streams.size();
  const Segment& first = scan.segments.front();
  const size_t beforeHeaders = plan->patches.size();
  int video = -1;
  for (size_t i = 0; i < streamCount && video < 0; ++i)
    if (IsVideo(header.streams[i])) video = static_cast<int>(i);
  if (haveIdx1)
    SetU32(window, plan, header.avihData + 12, header.avihFlags | kAvihFlagHasIndex, "avih flags");
  if (video >= 0) {
    uint64_t firstFrames = 0;
    for (size_t c = 0; c < first.chunkCount; ++c)
      firstFrames += scan.chunks[first.firstChunk + c].stream == video;
    SetU32(window, plan, header.avihData + 16, Clamp32(firstFrames), "avih total frames");
    if (header.dmlhData)
      SetU32(window, plan, header.dmlhData, Clamp32(plan->totals[video].chunks),
             "dmlh total frames");
  }
  for (size_t i = 0; i < streamCount; ++i)
    SetU32(window, plan, header.streams[i].strhData + 32, plan->totals[i].length,
           "stream " + std::to_string(i) + " length");
  plan->headerFieldsChanged = plan->patches.size() > beforeHeaders;
}

// Super indexes: one record per segment that holds chunks of the stream.
// False, with error, when a stream's header has no room for them.
bool PlanSuperIndexes(ReadWindow& window, const AviHeader& header, const ScanResult& scan,
                      const std::vector<StandardIndexSlot>& slots, IndexPlan* plan,
                      std::string* error) {
  const size_t streamCount = header.streams.size();
  for (size_t i = 0; i < streamCount; ++i) {
    const StreamHeader& stream = header.streams[i];
    if (!plan->openDml) {
      if (stream.indexAreaIsIndx)
        SetU32(window, plan, stream.indexArea + 12, 0,
               "stream " + std::to_string(i) + " super index records");
      continue;
    }
    std::vector<const StandardIndexSlot*> mine;
    for (const StandardIndexSlot& slot : slots)
      if (slot.stream == i) mine.push_back(&slot);
    if (stream.indexArea == 0 ||
        24 + 16 * static_cast<uint64_t>(mine.size()) > stream.indexAreaSize) {
      *error = "stream " + std::to_string(i) + " has no room for a super index of " +
               std::to_string(mine.size()) + " records in its header";
      return false;
    }
    std::vector<uint8_t> bytes(kSuperIndexHeaderSize + 16 * mine.size(), 0);
    uint8_t* p = bytes.data();
    memcpy(p, "indx", 4);
    PutU32(p + 4, stream.indexAreaSize);
    PutU16(p + 8, 4);  // wLongsPerEntry
    p[10] = 0;         // bIndexSubType
    p[11] = 0;         // bIndexType: AVI_INDEX_OF_INDEXES
    PutU32(p + 12, static_cast<uint32_t>(mine.size()));
    p[16] = static_cast<uint8_t>('0' + i / 10);
    p[17] = static_cast<uint8_t>('0' + i % 10);
    p[18] = static_cast<uint8_t>(plan->totals[i].code[0]);
    p[19] = static_cast<uint8_t>(plan->totals[i].code[1]);
    for (size_t k = 0; k < mine.size(); ++k) {
      const StandardIndexSlot& slot = *mine[k];
      const Segment& segment = scan.segments[slot.segment];
      uint64_t bytesInSegment = 0;
      for (size_t c = 0; c < segment.chunkCount; ++c) {
        const ScannedChunk& chunk = scan.chunks[segment.firstChunk + c];
        if (chunk.stream == i) bytesInSegment += chunk.size;
      }
      uint8_t* r = p + kSuperIndexHeaderSize + 16 * k;
      PutU64(r, slot.at);
      PutU32(r + 8, kStandardIndexHeaderSize + 8 * slot.entries);
      PutU32(r + 12, Duration(stream, slot.entries, bytesInSegment));
    }
    SetIfChanged(window, plan, stream.indexArea, std::move(bytes),
                 "stream " + std::to_string(i) + ": super index of " + std::to_string(mine.size()) +
                     " records");
  }
  return true;
}

}  // namespace

bool PlanIndexes(ReadWindow& window, const AviHeader& header, const ScanResult& scan,
                 const IndexSoundness& sound, IndexPlan* plan, std::string* error) {
  *plan = IndexPlan();
  CountStreamTotals(header, scan, plan);
  if (!ChooseLayout(header, scan, plan, error)) return false;
  std::vector<StandardIndexSlot> slots;
  uint64_t moviEnd = 0;
  PlaceIndexes(scan, header.streams.size(), plan, &slots, &moviEnd);
  const bool haveIdx1 = PlanFirstIdx1(window, scan, sound, plan);
  FillGaps(scan, plan);
  if (!PlanSegmentSizes(window, scan, moviEnd, plan, error)) return false;
  PlanHeaderFields(window, header, scan, haveIdx1, plan);
  return PlanSuperIndexes(window, header, scan, slots, plan, error);
}

}  // namespace avirepair
