#include "chunk_scan.h"

#include <new>

#include "base/le_bytes.h"
#include "read/chunk_ids.h"
#include "read/chunk_resync.h"
#include "read/movi_scan.h"

namespace avirepair {

using orvella::GetU32;
using orvella::read::KeyFrameRules;
using orvella::read::kKeyFrameProbeSize;

namespace {

// kNone covers unknown bytes, a header cut off by the end of the file, and a sample id whose
// stream the header list does not have.
enum class Kind { kNone, kSample, kIndex, kJunk, kRecList, kOtherList, kIdx1, kRiff };

using orvella::read::IsDigit;
using orvella::read::IsLower;

bool IsLetter(uint8_t c) { return IsLower(c) || (c >= 'A' && c <= 'Z'); }
bool IsCodeChar(uint8_t c) { return IsLetter(c) || IsDigit(c) || c == ' '; }
uint64_t Padded(uint64_t size) { return size + (size & 1); }

struct Header {
  Kind kind = Kind::kNone;
  uint32_t size = 0;
  uint8_t stream = 0;
};

class Scanner {
 public:
  Scanner(ReadWindow& window, const AviHeader& header, ScanResult& result)
      : window_(window), header_(header), result_(result), fileSize_(window.size()) {
    for (const StreamHeader& stream : header.streams) {
      rules_.push_back(KeyFrameRules(KeyRuleOf(stream), nullptr, 0));
      video_.push_back(IsVideo(stream));
    }
  }

  bool Run(std::string* error);
  Header Classify(const uint8_t* p, size_t n) const;
  bool FollowedByChunk(uint64_t at, const Header& h);
  uint64_t NextAfter(uint64_t at, uint32_t size);
  bool Took(uint64_t at, const orvella::read::MoviHead& h, std::string* error);
  bool Skip(uint64_t from, uint64_t to, std::string* error);
  uint64_t fileSize() const { return fileSize_; }

 private:
  bool failed() const { return window_.failed() || resyncFailed_; }
  Header Read(uint64_t at);
  bool Plausible(uint64_t at);
  bool Resync(uint64_t from, uint64_t* found, bool sampleOnly);
  bool ScanMovi(Segment* segment, uint64_t from, std::string* error);
  bool ScanBehindEnd(Segment* segment, std::string* error);
  bool FindNextSegment(Segment* segment, uint64_t* next);
  bool TopLevelAt(uint64_t at);
  uint64_t NextTopLevel(uint64_t at, uint32_t size);
  bool FindMovi(uint64_t riff, uint64_t* movi, uint32_t* moviSize);

  ReadWindow& window_;
  const AviHeader& header_;
  ScanResult& result_;
  uint64_t fileSize_;
  std::vector<KeyFrameRules> rules_;
  std::vector<bool> video_;
  bool resyncFailed_ = false;
};

Header Scanner::Read(uint64_t at) {
  if (at > fileSize_ || fileSize_ - at < 8) return Header();
  size_t n = fileSize_ - at >= 12 ? 12 : 8;
  const uint8_t* p = window_.Get(at, n);
  if (!p) return Header();
  return Classify(p, n);
}

Header Scanner::Classify(const uint8_t* p, size_t n) const {
  Header h;
  h.size = GetU32(p + 4);
  uint32_t id = GetU32(p);
  const int sample = orvella::read::SampleStream(p);
  if (sample >= 0) {
    unsigned stream = static_cast<unsigned>(sample);
    if (stream < header_.streams.size()) {
      h.kind = Kind::kSample;
      h.stream = static_cast<uint8_t>(stream);
    }
  } else if (orvella::read::IsStandardIndexId(p)) {
    h.kind = Kind::kIndex;
  } else if (id == FourCC("JUNK")) {
    h.kind = Kind::kJunk;
  } else if (id == FourCC("idx1")) {
    h.kind = Kind::kIdx1;
  } else if (n == 12 && id == FourCC("LIST")) {
    if (GetU32(p + 8) == FourCC("rec ")) {
      h.kind = Kind::kRecList;
    } else if (IsCodeChar(p[8]) && IsCodeChar(p[9]) && IsCodeChar(p[10]) && IsCodeChar(p[11])) {
      h.kind = Kind::kOtherList;
    }
  } else if (n == 12 && id == FourCC("RIFF") && GetU32(p + 8) == FourCC("AVIX")) {
    h.kind = Kind::kRiff;
  }
  return h;
}

bool Scanner::Plausible(uint64_t at) { return Read(at).kind != Kind::kNone; }

// A candidate found by resynchronising counts only when it is whole and
// the next chunk header (or the end of the file) follows it: random bytes
// rarely pass both.
bool Scanner::FollowedByChunk(uint64_t at, const Header& h) {
  // These four kinds pass on their header alone, whatever their size says.
  if (h.kind == Kind::kIdx1 || h.kind == Kind::kRiff || h.kind == Kind::kRecList ||
      h.kind == Kind::kOtherList)
    return true;
  uint64_t end = at + 8 + static_cast<uint64_t>(h.size);
  if (end > fileSize_) return false;
  if (end == fileSize_ || Plausible(end)) return true;
  // An odd chunk may or may not be padded: size 5 at offset 100 ends at 113, and a header at 113
  // or at 114 will do.
  return (h.size & 1) && (end + 1 == fileSize_ || Plausible(end + 1));
}

// Behind a chunk: its pad byte is honoured when the size is odd, unless
// the writer left it out and the next header starts right behind the data.
uint64_t Scanner::NextAfter(uint64_t at, uint32_t size) {
  uint64_t end = at + 8 + static_cast<uint64_t>(size);
  if (!(size & 1)) return end;
  // The padded place is tried first, so the missing pad is noted only when nothing plausible
  // stands there.
  if (end + 1 <= fileSize_ && (end + 1 == fileSize_ || Plausible(end + 1))) return end + 1;
  if (end == fileSize_ || Plausible(end)) {
    result_.unpaddedChunks = true;
    return end;
  }
  // Neither place shows a header. The pad is assumed, and ScanMovi resynchronises from there if it
  // has to.
  return end + 1;
}

// The repair's rules: any chunk the scan knows (sampleOnly: a stream's)
// that the next chunk header or the end of the file follows is found over
// damage, at any byte; a chunk whose size runs past the end of the file is
// searched past too, since any size may be damaged.
class RepairRules : public orvella::read::MoviRules {
 public:
  RepairRules(Scanner& scanner, ReadWindow& window, bool sampleOnly)
      : scanner_(scanner), window_(window), sampleOnly_(sampleOnly) {}

  orvella::read::ResyncLook Look(uint64_t, const uint8_t* h, size_t n, uint64_t*) override {
    header_ = scanner_.Classify(h, n);
    if (sampleOnly_ && header_.kind != Kind::kSample) return orvella::read::ResyncLook::kNothing;
    return header_.kind != Kind::kNone ? orvella::read::ResyncLook::kCandidate
                                       : orvella::read::ResyncLook::kNothing;
  }

  int Confirmed(uint64_t at, const uint8_t*, size_t) override {
    bool followed = scanner_.FollowedByChunk(at, header_);
    return window_.failed() ? -1 : followed ? 1 : 0;
  }

  // An "idx1", the next segment and any other whole list end the data;
  // "rec " lists are walked into; index chunks and filler are stepped over.
  orvella::read::MoviHead Classify(uint64_t at, const uint8_t* p, size_t n) override {
    using orvella::read::MoviStep;
    const Header h = scanner_.Classify(p, n);
    orvella::read::MoviHead head;
    head.size = h.size;
    switch (h.kind) {
      case Kind::kIdx1:
      case Kind::kRiff:
        head.step = MoviStep::kEnd;
        break;
      case Kind::kOtherList:
        head.step = at + 8 + static_cast<uint64_t>(h.size) <= window_.size() ? MoviStep::kEnd
                                                                            : MoviStep::kOver;
        break;
      case Kind::kRecList:
        head.step = MoviStep::kDescend;
        break;
      case Kind::kSample:
        head.step = MoviStep::kChunk;
        head.stream = h.stream;
        break;
      case Kind::kIndex:
      case Kind::kJunk:
        head.step = MoviStep::kOver;
        break;
      case Kind::kNone:
        break;
    }
    return head;
  }
  unsigned resyncStride() const override { return 1; }
  bool searchesPastTorn() const override { return true; }
  uint64_t After(uint64_t at, uint32_t size) override { return scanner_.NextAfter(at, size); }

 private:
  Scanner& scanner_;
  ReadWindow& window_;
  bool sampleOnly_;
  Header header_;
};

bool Scanner::Resync(uint64_t from, uint64_t* found, bool sampleOnly) {
  RepairRules rules(*this, window_, sampleOnly);
  int result = orvella::read::FindChunk(window_.source(), from, 1, rules, found);
  if (result < 0) resyncFailed_ = true;
  return result == 1;
}

bool Scanner::Skip(uint64_t from, uint64_t to, std::string* error) {
  if (result_.skippedRuns++ == 0) result_.firstSkipped = from;
  result_.skippedBytes += to - from;
  try {
    result_.skipped.push_back(SkippedRun{from, to - from, result_.segments.size()});
  } catch (const std::bad_alloc&) {
    *error = "out of memory for the chunk list";
    return false;
  }
  return true;
}

// What the walk of a movi list finds, into the scan's lists: sample chunks
// with their key flags, index chunks, the runs of damage stepped over.
class MoviChunks : public orvella::read::MoviSink {
 public:
  MoviChunks(Scanner& scanner, Segment* segment, std::string* error)
      : scanner_(scanner), segment_(segment), error_(error) {}
  bool Chunk(uint64_t at, const orvella::read::MoviHead& head, uint64_t next) override {
    if (!scanner_.Took(at, head, error_)) return false;
    segment_->dataEnd = next < scanner_.fileSize() ? next : scanner_.fileSize();
    segment_->stop = segment_->dataEnd;
    return true;
  }
  bool Skipped(uint64_t from, uint64_t to) override { return scanner_.Skip(from, to, error_); }

 private:
  Scanner& scanner_;
  Segment* segment_;
  std::string* error_;
};

// A whole chunk the walk found: a sample chunk with its key flag, or an
// index chunk. False, with error, when reading fails or memory runs out.
bool Scanner::Took(uint64_t at, const orvella::read::MoviHead& h, std::string* error) {
  // The pad byte's look behind the chunk may have failed.
  if (window_.failed()) return false;
  try {
    if (h.step == orvella::read::MoviStep::kChunk) {
      ScannedChunk chunk;
      chunk.offset = at;
      chunk.size = h.size;
      chunk.stream = static_cast<uint8_t>(h.stream);
      chunk.code[0] = static_cast<char>(h.id[2]);
      chunk.code[1] = static_cast<char>(h.id[3]);
      const KeyFrameRules& rules = rules_[chunk.stream];
      if (video_[chunk.stream] && h.size == 0) {
        chunk.key = 0;
      } else if (rules.readsBitstream()) {
        size_t n = h.size < kKeyFrameProbeSize ? h.size : kKeyFrameProbeSize;
        if (n > window_.capacity()) n = window_.capacity();
        const uint8_t* data = window_.Get(at + 8, n);
        if (!data) return false;
        chunk.key = RepairTakesAsKey(rules, data, n) ? 1 : 0;
      } else {
        chunk.key = 1;
      }
      result_.chunks.push_back(chunk);
    } else if (orvella::read::IsStandardIndexId(h.id)) {
      result_.indexChunks.push_back(IndexChunkSeen{at, h.size, result_.segments.size()});
    }
  } catch (const std::bad_alloc&) {
    *error = "out of memory for the chunk list";
    return false;
  }
  return true;
}

// Appends the chunks from `from` on to the segment's.
bool Scanner::ScanMovi(Segment* segment, uint64_t from, std::string* error) {
  using orvella::read::MoviStop;
  if (from == segment->movi + 12) segment->dataEnd = from;
  segment->stop = from;
  RepairRules rules(*this, window_, false);
  MoviChunks sink(*this, segment, error);
  const orvella::read::MoviEnd end = orvella::read::WalkMovi(window_.cache(), from, rules, sink);
  switch (end.stop) {
    case MoviStop::kEnd:
      if (GetU32(end.head.id) == FourCC("idx1")) {
        // The last one found is the one that describes the data before it.
        segment->idx1 = end.at;
        segment->idx1Size = end.head.size;
      }
      segment->stop = end.at;
      break;
    case MoviStop::kTorn:
      result_.partialChunk = true;
      result_.partialOffset = end.at;
      result_.partialSize = end.head.size;
      if (end.head.step == orvella::read::MoviStep::kChunk) result_.partialStream = end.head.stream;
      break;
    case MoviStop::kRefused:
      if (!window_.failed()) return false;  // memory ran out: error says so
      [[fallthrough]];
    case MoviStop::kReadFailed:
      *error = "cannot read the file";
      return false;
    default:
      break;
  }
  segment->chunkCount = result_.chunks.size() - segment->firstChunk;
  return true;
}

// Whole sample chunks behind an idx1 or a list at the end of the file (a
// writer that went on after closing) belong to the data too: a repair that
// cut them off would lose them.
bool Scanner::ScanBehindEnd(Segment* segment, std::string* error) {
  while (segment->stop + 8 <= fileSize_) {
    Header h = Read(segment->stop);
    uint64_t from;
    if (h.kind == Kind::kIdx1 && segment->stop + 8 + static_cast<uint64_t>(h.size) <= fileSize_)
      from = segment->stop + 8 + Padded(h.size);  // its records look like chunk headers
    else if (h.kind == Kind::kOtherList)
      from = segment->stop + 12;
    else
      return true;
    uint64_t found = 0;
    if (!Resync(from, &found, true)) {
      if (failed()) {
        *error = "cannot read the file";
        return false;
      }
      // A chunk of a stream cut short by the end of the file behind the
      // index: the file is no sound one, and the cut drops it.
      Header behind = Read(from);
      if (behind.kind == Kind::kSample &&
          from + 8 + static_cast<uint64_t>(behind.size) > fileSize_) {
        result_.partialChunk = true;
        result_.partialOffset = from;
        result_.partialSize = behind.size;
        result_.partialStream = behind.stream;
      }
      return true;
    }
    if (!Skip(segment->stop, found, error)) return false;
    if (!ScanMovi(segment, found, error)) return false;
  }
  return true;
}

// What follows a movi list at top level: an "idx1", other lists and junk,
// then perhaps the next segment's "RIFF" "AVIX".
bool Scanner::FindNextSegment(Segment* segment, uint64_t* next) {
  uint64_t at = segment->stop;
  while (at + 12 <= fileSize_) {
    const uint8_t* p = window_.Get(at, 12);
    if (!p) return false;
    uint32_t id = GetU32(p);
    uint32_t size = GetU32(p + 4);
    if (id == FourCC("RIFF") && GetU32(p + 8) == FourCC("AVIX")) {
      *next = at;
      return true;
    }
    // Bytes that cannot be a chunk id end the walk, and the declared RIFF size gets its try below.
    if (!(IsCodeChar(p[0]) && IsCodeChar(p[1]) && IsCodeChar(p[2]) && IsCodeChar(p[3]))) break;
    // An idx1 that ScanMovi has already noted is kept.
    if (id == FourCC("idx1") && segment->idx1 == 0) {
      segment->idx1 = at;
      segment->idx1Size = size;
    }
    if (at + 8 + static_cast<uint64_t>(size) > fileSize_) break;
    at = NextTopLevel(at, size);
  }
  // The RIFF size, when it leads to a segment, also tells where it is.
  for (uint64_t declared = segment->riff + 8 + segment->riffSize;
       declared <= segment->riff + 8 + Padded(segment->riffSize); ++declared) {
    // A place at or before stop lies in data already scanned; refusing it keeps the segments
    // moving forward. A RIFF size of 1001 in a segment at 0 gives two places to try, 1009 and
    // 1010.
    if (declared <= segment->stop || declared + 12 > fileSize_) continue;
    const uint8_t* p = window_.Get(declared, 12);
    if (p && GetU32(p) == FourCC("RIFF") && GetU32(p + 8) == FourCC("AVIX")) {
      *next = declared;
      return true;
    }
  }
  return false;
}

// A writer that leaves out the pad byte puts the next header right behind
// an odd-sized chunk.
uint64_t Scanner::NextTopLevel(uint64_t at, uint32_t size) {
  uint64_t end = at + 8 + static_cast<uint64_t>(size);
  // The unpadded end is taken only when an id stands there and none stands one byte later; in
  // doubt the pad byte is assumed.
  return (size & 1) && !TopLevelAt(end + 1) && TopLevelAt(end) ? end : end + (size & 1);
}

// Accepts any four code characters, where Plausible asks for a kind that Read knows. With fewer
// than 12 bytes left the answer is false.
bool Scanner::TopLevelAt(uint64_t at) {
  if (at + 12 > fileSize_) return false;
  const uint8_t* p = window_.Get(at, 12);
  return p && IsCodeChar(p[0]) && IsCodeChar(p[1]) && IsCodeChar(p[2]) && IsCodeChar(p[3]);
}

bool Scanner::FindMovi(uint64_t riff, uint64_t* movi, uint32_t* moviSize) {
  uint64_t at = riff + 12;
  while (at + 12 <= fileSize_) {
    const uint8_t* p = window_.Get(at, 12);
    if (!p) return false;
    uint32_t size = GetU32(p + 4);
    if (GetU32(p) == FourCC("LIST") && GetU32(p + 8) == FourCC("movi")) {
      *movi = at;
      *moviSize = size;
      return true;
    }
    // Only junk and other lists may stand before the movi list. Anything else means that this RIFF
    // is not used as a segment.
    if (GetU32(p) != FourCC("JUNK") && GetU32(p) != FourCC("LIST")) return false;
    at = NextTopLevel(at, size);
  }
  return false;
}

bool Scanner::Run(std::string* error) {
  Segment first;
  first.riff = 0;
  first.riffSize = header_.riffSize;
  first.movi = header_.movi;
  first.moviSize = header_.moviSize;
  Segment segment = first;
  while (true) {
    segment.firstChunk = result_.chunks.size();
    if (!ScanMovi(&segment, segment.movi + 12, error)) return false;
    uint64_t next = 0;
    bool more = FindNextSegment(&segment, &next);
    if (failed()) {
      *error = "cannot read the file";
      return false;
    }
    if (!more && !ScanBehindEnd(&segment, error)) return false;
    Segment following;
    if (more) {
      following.riff = next;
      const uint8_t* p = window_.Get(next, 12);
      following.riffSize = p ? GetU32(p + 4) : 0;
      more = FindMovi(next, &following.movi, &following.moviSize);
    }
    segment.end = more ? next : fileSize_;
    try {
      result_.segments.push_back(segment);
    } catch (const std::bad_alloc&) {
      *error = "out of memory for the segment list";
      return false;
    }
    if (!more) break;
    segment = following;
  }
  const Segment& last = result_.segments.back();
  result_.tailBytes = fileSize_ - last.dataEnd;
  return true;
}

}  // namespace

// The result is cleared first and filled as the scan goes, so after a false return it may hold the
// part scanned so far.
bool ScanChunks(ReadWindow& window, const AviHeader& header, ScanResult* result,
                std::string* error) {
  *result = ScanResult();
  Scanner scanner(window, header, *result);
  return scanner.Run(error);
}

}  // namespace avirepair
