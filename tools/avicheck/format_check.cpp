// The rules of AVI and OpenDML, for any writer's file. The file is read in
// file order, one RIFF segment at a time, and each segment's "movi" list is
// walked twice: once to find its chunks and index chunks, once to hold every
// "ix##" entry and the first segment's "idx1" records against the chunks in
// order, so that a missing, extra or misplaced chunk is named where it is.
// A stream with a super index is matched through it: its records say where
// each "ix##" chunk lies (anywhere in the file) and in which order they
// list the stream's chunks, so one cursor per stream runs through them
// across the segments. Nothing grows with the file: per stream a few
// counters and its cursor, per segment its index chunks.
#include <ctype.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "avi_layout.h"
#include "base/le_bytes.h"
#include "check_rules.h"
#include "read/chunk_ids.h"
#include "read/header_fields.h"
#include "read/list_walk.h"
#include "read/movi_scan.h"
#include "read/page_cache.h"
#include "read/riff_walk.h"

namespace avicheck {

namespace {

const uint64_t kGiB = 1ull << 30;
const uint32_t kSuperIndexRecordsMost = 256;
// Bounds the index chunk headers that ReadMovi keeps in memory for one segment; one more than this
// fails the file.
const size_t kIndexChunksPerSegment = 4096;
// The two index kinds mark key frames in opposite senses: an "idx1" flag that is set means a key
// frame, while the top bit of an "ix##" entry's size is set when the chunk is not one.
// MatchIndexes turns both into 1 or 0.
const uint32_t kAviifKeyFrame = 0x10;
const uint32_t kNotKeyFrame = 0x80000000u;

// One per "strl" list, in list order, so its position is the stream number in chunk ids.
// ReadStreamList fills the header fields, the first walk in ReadMovi adds the totals, and the
// second walk in MatchIndexes advances the progress fields.
struct Stream {
  uint64_t strhAt = 0;  // chunk headers
  uint64_t strfAt = 0;
  uint64_t indxAt = 0;  // 0: none
  std::string type, handler;
  bool video = false;
  uint32_t scale = 0, rate = 0, length = 0, suggested = 0, sampleSize = 0;
  // Audio: nChannels x wBitsPerSample. When that is no whole number of
  // bytes, nBlockAlign cannot describe a sample frame, and writers count
  // lengths in frames of these bits instead.
  uint32_t frameBits = 0;
  // Can be 0 while indxAt is set. Such a stream still counts as having a super index, so its
  // chunks are reported as unindexed and not matched through the segment's own "ix##" chunks.
  uint32_t superEntries = 0;
  uint32_t superNext = 0;  // the record the next "ix##" chunk of the stream must match
  // The whole file, from the chunk walk.
  uint64_t chunks = 0, bytes = 0, blocks = 0, maxChunk = 0, maxChunkAt = 0;
  // Kept apart from chunks because some writers put only the first segment's frames in strh
  // dwLength or avih dwTotalFrames, and both checks accept that count.
  uint64_t firstSegmentChunks = 0;
  // The second walk's progress, for the chunk table.
  uint64_t number = 0, timedBytes = 0;
};

// A sample or index chunk of a "movi" list.
struct Item {
  uint64_t at;
  std::string id;
  uint32_t size;
  int stream;    // sample chunks: the stream, else -1
  int ixStream;  // "ix##" chunks: the stream they index, else -1
};

// The header of one "ix##" chunk plus how far the second walk has matched it. Entries are read
// from the file when needed and never stored, so a large index costs no more memory than a small
// one.
struct IndexChunk {
  uint64_t at;
  int stream;
  uint32_t entries;
  uint64_t base;
  int64_t superRecord;  // -1 when no super index lists it
  uint32_t used = 0;    // entries matched by the second walk
  uint64_t bytes = 0;   // data bytes of the chunks it lists
};

// Where the second walk is in the standard indexes of a stream with a super
// index: the record whose "ix##" chunk is in use, and the next one.
struct SuperCursor {
  // True while chunk still has an entry to match. LoadNext sets it and MatchIndexes clears it once
  // the last entry is used.
  bool loaded = false;
  IndexChunk chunk{0, -1, 0, 0, -1};
  uint32_t next = 0;
};

bool Digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool Letter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The validator's rules over the read layer's movi walk: every chunk's size
// is held against its list (a "rec " list or the movi list), a byte behind
// an odd-sized chunk is its pad only where it is a zero, and whatever is no
// chunk of the file's streams, nor an index or filler, breaks the file. The
// walk never searches: a broken rule fails where it is found.
class MoviListRules : public orvella::read::MoviRules {
 public:
  MoviListRules(const ByteView& b, uint64_t end, uint32_t streams, const std::string& name)
      : b_(b), end_(end), streams_(streams), name_(name) {}

  // Counts odd-sized chunks followed by a nonzero byte where the pad should be, and keeps the
  // header offset of the first. A chunk that ends exactly at its list's end is not counted.
  uint64_t unpadded = 0, firstUnpadded = 0;

  orvella::read::MoviHead Classify(uint64_t at, const uint8_t* h, size_t n) override {
    orvella::read::MoviHead head;
    // Only an empty "rec " list ends where the walk stands after its
    // header; After leaves any other at its last chunk.
    at = LeaveRec(at);
    const uint64_t limit = Limit();
    if (at >= limit) {
      head.step = orvella::read::MoviStep::kEnd;
      return head;
    }
    if (limit - at < 8) TooFew(at);
    const std::string code(reinterpret_cast<const char*>(h), 4);
    const uint32_t size = orvella::GetU32(h + 4);
    if (size > limit - at - 8)
      Fail(at + 4, name_ + ": chunk " + Q(code) + " of " + N(size) + " bytes runs past the " +
                       Where() + " end " + N(limit));
    uint64_t next = at + 8 + size;
    if ((size & 1) != 0 && next < limit) {
      if (b_.U8(next) == 0) {
        ++next;
      } else if (unpadded++ == 0) {
        firstUnpadded = at;
      }
    }
    head.size = size;
    if (code == "LIST") {
      const std::string type =
          n >= 12 ? std::string(reinterpret_cast<const char*>(h) + 8, 4) : std::string();
      if (size < 4 || type != "rec " || recEnd_ != 0)
        Fail(at, name_ + ": a LIST " + Q(type) + " inside the " + Where() +
                     "; only \"rec \" lists of chunks belong there");
      recEnd_ = at + 8 + size;
      recNext_ = next;
      head.step = orvella::read::MoviStep::kDescend;
      return head;
    }
    next_ = next;
    if (code == "JUNK") {
      head.step = orvella::read::MoviStep::kOver;
      return head;
    }
    if (Digit(h[0]) && Digit(h[1]) && Letter(h[2]) && Letter(h[3])) {
      uint32_t s = (h[0] - '0') * 10u + (h[1] - '0');
      if (s < streams_) {
        head.step = orvella::read::MoviStep::kChunk;
        head.stream = static_cast<int>(s);
        return head;
      }
    } else if (orvella::read::IsStandardIndexId(h)) {
      uint32_t s = (h[2] - '0') * 10u + (h[3] - '0');
      if (s < streams_) {
        head.step = orvella::read::MoviStep::kOver;
        return head;
      }
    }
    Fail(at, name_ + ": " + Q(code) + " is no chunk of this file's " + N(streams_) +
                 " stream(s), nor an index or filler (a wrong size before it?)");
  }

  // The walk reads only what the list holds, all of it inside the file.
  unsigned resyncStride() const override { return 2; }
  bool searchesPastTorn() const override { return false; }
  uint64_t After(uint64_t, uint32_t) override { return LeaveRec(next_); }
  orvella::read::ResyncLook Look(uint64_t, const uint8_t*, size_t, uint64_t*) override {
    return orvella::read::ResyncLook::kStop;
  }
  int Confirmed(uint64_t, const uint8_t*, size_t) override { return 0; }

  // The walk stopped at `at` with fewer than a header's bytes left in the
  // file: only the end of the movi list is an end.
  void Stopped(uint64_t at) {
    at = LeaveRec(at);
    if (at < Limit()) TooFew(at);
  }

 private:
  // A "rec " list's chunks end at its end; its pad byte lies behind it.
  uint64_t LeaveRec(uint64_t at) {
    if (recEnd_ == 0 || at < recEnd_) return at;
    recEnd_ = 0;
    return recNext_;
  }
  uint64_t Limit() const { return recEnd_ != 0 ? recEnd_ : end_; }
  const char* Where() const { return recEnd_ != 0 ? "\"rec \" list" : "movi list"; }
  [[noreturn]] void TooFew(uint64_t at) const {
    Fail(at, name_ + ": " + N(Limit() - at) + " byte(s) at the end of the " + Where() +
                 ", too few for a chunk header");
  }

  const ByteView& b_;
  uint64_t end_;
  uint64_t recEnd_ = 0, recNext_ = 0, next_ = 0;
  uint32_t streams_;
  std::string name_;
};

// The view as the walk's byte source, keeping the view's own read failure:
// the walk's cache reports it as a stop, and it is thrown again as it was.
class KeptFailureSource : public orvella::read::ByteSource {
 public:
  explicit KeptFailureSource(const ByteView& b) : b_(b) {}
  uint64_t size() const override { return b_.size(); }
  bool ReadAt(uint64_t offset, uint8_t* out, size_t n) override {
    try {
      return b_.Get(offset, out, n);
    } catch (const ReadFailure& failure) {
      failure_ = failure;
      return false;
    }
  }
  std::string error() const override { return failure_.text; }

 private:
  const ByteView& b_;
  ReadFailure failure_;
};

// Each sample and "ix##" chunk the walk hands on, as an Item, to visit.
template <typename Visit>
class ItemSink : public orvella::read::MoviSink {
 public:
  explicit ItemSink(Visit& visit) : visit_(visit) {}
  bool Chunk(uint64_t at, const orvella::read::MoviHead& head, uint64_t) override {
    Item item;
    item.at = at;
    item.id.assign(reinterpret_cast<const char*>(head.id), 4);
    item.size = head.size;
    item.stream = item.ixStream = -1;
    if (head.step == orvella::read::MoviStep::kChunk)
      item.stream = head.stream;
    else if (item.id == "JUNK")
      return true;
    else
      item.ixStream = (head.id[2] - '0') * 10 + (head.id[3] - '0');
    visit_(item);
    return true;
  }
  bool Skipped(uint64_t, uint64_t) override { return false; }

 private:
  Visit& visit_;
};

// The sample and index chunks of the "movi" list [begin, rules' end), in
// file order, through "rec " lists and past "JUNK", to visit(item).
template <typename Visit>
void WalkMoviList(const ByteView& b, uint64_t begin, MoviListRules& rules, Visit visit) {
  KeptFailureSource source(b);
  orvella::read::PageCache cache(&source);
  ItemSink<Visit> sink(visit);
  const orvella::read::MoviEnd end = orvella::read::WalkMovi(cache, begin, rules, sink);
  if (end.stop == orvella::read::MoviStop::kReadFailed) throw ReadFailure{source.error()};
  // The rules end the walk at the list's end or fail; only the end of the
  // file stops it otherwise.
  if (end.stop == orvella::read::MoviStop::kShort) rules.Stopped(end.at);
}

class FormatChecker {
 public:
  FormatChecker(const ByteView& b, const Options& options, Report* report)
      : b_(b), options_(options), report_(*report) {}

  void Run() {
    const uint64_t fileSize = b_.size();
    if (!b_.Is(0, "RIFF") || !b_.Is(8, "AVI "))
      Fail(0, "not an AVI file: no RIFF header of form \"AVI \"");
    ViewSource source(b_);
    // Other writers leave no pad byte after an odd-sized segment; where a
    // zero follows, it is one.
    orvella::read::RiffWalk walk(source, orvella::read::PadByte::kWhenZero);
    orvella::read::RiffSegment segment;
    uint32_t index = 0;
    for (;;) {
      const bool whole = walk.Next(&segment);
      if (!whole && walk.stop() == orvella::read::RiffStop::kEndOfFile) break;
      if (!whole && walk.stop() != orvella::read::RiffStop::kSizeZero &&
          walk.stop() != orvella::read::RiffStop::kPastEnd) {
        const uint64_t pos = walk.at();
        if (StartsLikeRiff(pos))
          Fail(pos,
               "a RIFF segment header cut short by the end of the file: the file is "
               "truncated");
        Warn(pos, N(fileSize - pos) +
                      " byte(s) after the last RIFF segment: readers ignore "
                      "them, but tools that append or join files may not");
        break;
      }
      if (!whole) segment = walk.stopped();
      const uint64_t pos = segment.start;
      const std::string name = "segment " + N(index);
      if (memcmp(segment.form, index == 0 ? "AVI " : "AVIX", 4) != 0)
        Fail(pos + 8, name + ": RIFF form " +
                          Q(std::string(reinterpret_cast<const char*>(segment.form), 4)) +
                          ", expected " + (index == 0 ? "\"AVI \"" : "\"AVIX\""));
      const uint32_t size = segment.size;
      const uint64_t end = segment.end();
      if (size == 0) {
        Fail(pos + 4, name + ": RIFF size 0: the writer never finished the file");
      } else if (size < 4 || end > fileSize) {
        Fail(pos + 4, name + ": RIFF size " + N(size) + " ends the segment at " + N(end) +
                          ", but the file ends at " + N(fileSize) + ": the file is truncated (" +
                          N(end > fileSize ? end - fileSize : 0) + " bytes missing)");
      }
      if (size > kGiB)
        Warn(pos, name + " is " + N(size + 8ull) +
                      " bytes, past 1 GiB: AVI 1.0 readers and players without OpenDML "
                      "support (Video for Windows, older hardware players) stop or misseek "
                      "past 1 GiB; OpenDML readers are fine");
      ReadSegment(index, pos, end);
      ++index;
      if (index > 0xFFFFFFF0u) Fail(walk.at(), "too many RIFF segments");
    }
    segments_ = index;
    Finish();
  }

 private:
  uint32_t StreamCount() const { return static_cast<uint32_t>(streams_.size()); }

  // The bytes at `at` to the end of the file are "RIFF" or its beginning.
  bool StartsLikeRiff(uint64_t at) const {
    static const char kRiff[] = "RIFF";
    for (uint64_t i = 0; i < 4 && at + i < b_.size(); ++i)
      if (b_.U8(at + i) != static_cast<uint8_t>(kRiff[i])) return false;
    return true;
  }

  // Uncompressed RGB rows are padded to 4 bytes; frames of packed rows
  // (biSizeImage without the padding) are misread.
  void WarnPackedRows(uint64_t bih, const std::string& name) {
    uint8_t data[orvella::read::kBitmapInfoMinSize];
    orvella::read::BitmapInfo f;
    if (!b_.Get(bih, data, sizeof data) || !orvella::read::DecodeBitmapInfo(data, sizeof data, &f))
      return;
    const uint32_t compression = f.compression, bits = f.bitCount;
    const uint64_t width = static_cast<uint32_t>(f.width);
    const int32_t height = f.height;
    const uint64_t rows = height < 0 ? 0 - static_cast<int64_t>(height) : height;
    if ((compression != 0 && compression != 3) || bits == 0 || width > 0x7FFFFFFF) return;
    const uint64_t row = (width * bits + 7) / 8, stride = (width * bits + 31) / 32 * 4;
    if (row == stride || f.sizeImage != row * rows) return;
    Warn(bih + 20, name + ": biSizeImage " + N(f.sizeImage) + " gives rows of " + N(row) +
                       " bytes, not padded to a multiple of 4 (" + N(stride) +
                       "): mplayer (\"Frame too small\"), VLC and DirectShow read uncompressed "
                       "RGB at the padded stride and misread or drop the frames");
  }

  bool HasMjpegVideo() const {
    for (const Stream& s : streams_) {
      std::string h = s.handler;
      for (char& c : h) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      if (s.video && h == "MJPG") return true;
    }
    return false;
  }

  void Warn(uint64_t at, const std::string& text) {
    // Warnings past the first 1000 are dropped without notice, which keeps the report bounded for
    // a file that repeats one oddity in each segment.
    if (report_.warnings.size() < 1000) report_.warnings.push_back(Warning{at, text});
  }

  // Each chunk of [begin, end) to visit (which fails one that runs past
  // the end); fewer than 8 bytes left at the end fail with tooFew(bytes).
  template <typename TooFew, typename Visit>
  void WalkChunks(uint64_t begin, uint64_t end, TooFew tooFew, Visit visit) {
    ViewSource source(b_);
    orvella::read::ListWalk walk(source, begin, end, orvella::read::PadByte::kWhenZero);
    orvella::read::ChunkHeader c;
    while (walk.Next(&c)) visit(c, std::string(reinterpret_cast<const char*>(c.id), 4));
    if (walk.left() != 0) Fail(walk.at(), tooFew(walk.left()));
  }

  // The chunks of one RIFF segment in [start + 12, end).
  void ReadSegment(uint32_t index, uint64_t start, uint64_t end) {
    const std::string name = "segment " + N(index);
    uint64_t movi = 0, idx1 = 0;
    bool first = true;
    WalkChunks(
        start + 12, end,
        [&](uint64_t left) {
          return name + ": " + N(left) +
                 " byte(s) at the end of the RIFF segment, too "
                 "few for a chunk header";
        },
        [&](const orvella::read::ChunkHeader& c, const std::string& code) {
          const uint64_t pos = c.at;
          if (index == 0 && first && !(c.Is("LIST") && b_.Is(pos + 8, "hdrl")))
            Fail(pos, "expected the \"hdrl\" list first in the file, found " + Q(code));
          if (c.Is("LIST") && c.size == 0 && b_.Is(pos + 8, "movi"))
            Fail(pos + 4, name + ": movi size 0: the writer never finished the file");
          if (c.truncated())
            Fail(pos + 4, name + ": chunk " + Q(code) + " of " + N(c.size) +
                              " bytes runs past the RIFF segment end " + N(end) +
                              (end == b_.size() ? " (the end of the file)" : ""));
          if (c.IsList("hdrl")) {
            if (index != 0 || !first) Fail(pos, name + ": a second \"hdrl\" list");
            ReadHeaderList(pos, c.size);
          } else if (c.IsList("movi")) {
            if (movi != 0) Fail(pos, name + ": a second \"movi\" list");
            movi = pos;
            if (index == 0) firstMovi_ = pos;
          } else if (code == "idx1") {
            if (index != 0 || movi == 0 || idx1 != 0)
              Fail(pos, name + ": an \"idx1\" " +
                            (index != 0 ? "outside the first segment" : "before the \"movi\" list"));
            idx1 = pos;
          }
          first = false;
        });
    if (movi == 0) Fail(start, name + ": no \"movi\" list");
    ReadMovi(index, movi, idx1, name);
  }

  void ReadHeaderList(uint64_t at, uint32_t size) {
    const uint64_t end = at + 8 + size;
    hdrlEnd_ = end;
    uint32_t declared = 0;
    WalkChunks(
        at + 12, end,
        [](uint64_t) { return std::string("the \"hdrl\" list ends in the middle of a chunk header"); },
        [&](const orvella::read::ChunkHeader& c, const std::string& code) {
          const uint64_t pos = c.at;
          const uint32_t n = c.size;
          if (c.truncated())
            Fail(pos + 4, "header chunk " + Q(code) + " of " + N(n) +
                              " bytes runs past the \"hdrl\" list end " + N(end));
          if (pos == at + 12) {
            uint8_t data[orvella::read::kMainHeaderMinSize];
            const size_t m = n < sizeof data ? n : sizeof data;
            if (code != "avih" || !b_.Get(c.data(), data, m) ||
                !orvella::read::DecodeMainHeader(data, m, &avih_))
              Fail(pos, "expected the \"avih\" chunk of 56 bytes first in the \"hdrl\" list, found " +
                            Q(code));
            avihAt_ = pos;
            trustsChunkTypes_ = (avih_.flags & 0x800) != 0;
            declared = avih_.streams;
            if (declared == 0 || declared > kMaxStreams)
              Fail(pos + 8 + 24, "avih dwStreams " + N(declared) + ", expected 1 to " +
                                     N(kMaxStreams) + " (chunk ids have two digits)");
          } else if (c.IsList("strl")) {
            if (streams_.size() == declared)
              Fail(pos, "a stream list beyond the " + N(declared) + " that avih dwStreams declares");
            ReadStreamList(pos, n);
          } else if (c.IsList("odml")) {
            odml_ = true;
            ReadOdmlList(pos, n);
          }
        });
    if (avihAt_ == 0) Fail(at, "the \"hdrl\" list holds no \"avih\" chunk");
    if (streams_.size() != declared)
      Fail(avihAt_ + 8 + 24, "avih dwStreams " + N(declared) + ", but the \"hdrl\" list holds " +
                                 N(streams_.size()) + " stream list(s)");
  }

  // The last whole "dmlh" of the "odml" list at `at`, if any.
  void ReadOdmlList(uint64_t at, uint32_t size) {
    ViewSource source(b_);
    orvella::read::ListWalk walk(source, at + 12, at + 8 + size, orvella::read::PadByte::kAlways);
    orvella::read::ChunkHeader c;
    while (walk.Next(&c)) {
      uint8_t data[orvella::read::kOdmlHeaderMinSize];
      orvella::read::OdmlHeader dmlh;
      const size_t m = c.size < sizeof data ? c.size : sizeof data;
      if (c.Is("dmlh") && !c.truncated() && b_.Get(c.data(), data, m) &&
          orvella::read::DecodeOdmlHeader(data, m, &dmlh)) {
        dmlhAt_ = c.at;
        dmlhTotalFrames_ = dmlh.totalFrames;
      }
    }
  }

  void ReadStreamList(uint64_t at, uint32_t size) {
    const uint32_t i = StreamCount();
    const std::string name = "stream list " + N(i);
    const uint64_t end = at + 8 + size;
    Stream s;
    WalkChunks(
        at + 12, end, [&](uint64_t) { return name + " ends in the middle of a chunk header"; },
        [&](const orvella::read::ChunkHeader& c, const std::string& code) {
          const uint64_t pos = c.at;
          const uint32_t n = c.size;
          if (c.truncated())
            Fail(pos + 4,
                 name + ": chunk " + Q(code) + " of " + N(n) + " bytes runs past its end " + N(end));
          const uint64_t p = c.data();
          if (pos == at + 12) {
            s.strhAt = pos;
            uint8_t data[orvella::read::kStreamHeaderMinSize];
            orvella::read::StreamHeader strh;
            const size_t m = n < sizeof data ? n : sizeof data;
            if (code != "strh" || !b_.Get(p, data, m) ||
                !orvella::read::DecodeStreamHeader(data, m, &strh))
              Fail(pos, name + ": expected the \"strh\" chunk first, found " + Q(code));
            s.type = std::string(reinterpret_cast<const char*>(strh.type), 4);
            s.handler = std::string(reinterpret_cast<const char*>(strh.handler), 4);
            while (!s.handler.empty() && s.handler.back() == '\0') s.handler.pop_back();
            s.video = s.type == "vids";
            s.scale = strh.scale;
            s.rate = strh.rate;
            s.length = strh.length;
            s.suggested = strh.suggestedBufferSize;
            s.sampleSize = strh.sampleSize;
            if ((s.video || s.type == "auds") && (s.scale == 0 || s.rate == 0))
              Fail(p + 20, name + ": strh dwScale " + N(s.scale) + ", dwRate " + N(s.rate) +
                               ": no reader can time the stream");
          } else if (code == "strf") {
            if (s.strfAt != 0) Fail(pos, name + ": a second \"strf\" chunk");
            s.strfAt = pos;
            if (s.video && n < kBitmapInfoSize)
              Fail(pos + 4, name + ": video strf of " + N(n) +
                                " bytes, smaller than the 40 of a "
                                "BITMAPINFOHEADER");
            if (s.video) WarnPackedRows(p, name);
            if (s.type == "auds") ReadWaveFormat(p, n, name, &s);
          } else if (code == "indx") {
            if (s.indxAt != 0) Fail(pos, name + ": a second \"indx\" chunk");
            ReadSuperIndexHeader(pos, n, name, &s);
          }
        });
    if (s.strfAt == 0) Fail(at, name + " has no \"strf\" chunk");
    streams_.push_back(s);
  }

  // An audio stream's format (n bytes at p), as far as the checks need it.
  void ReadWaveFormat(uint64_t p, uint32_t n, const std::string& name, Stream* s) {
    uint8_t data[orvella::read::kWaveFormatMinSize + 2];
    orvella::read::WaveFormat f;
    const size_t m = n < sizeof data ? n : sizeof data;
    if (!b_.Get(p, data, m) || !orvella::read::DecodeWaveFormat(data, m, &f))
      Fail(p - 4, name + ": audio strf of " + N(n) +
                      " bytes, smaller than the 14 of a "
                      "WAVEFORMAT");
    if (f.blockAlign == 0) Fail(p + 12, name + ": audio nBlockAlign 0");
    // Only PCM's sample frames are nChannels x wBitsPerSample; in other
    // formats, and in streams of whole chunks (dwSampleSize 0), those
    // fields time nothing.
    if (f.hasBitsPerSample &&
        (f.formatTag == orvella::read::kWaveFormatTagPcm ||
         f.formatTag == orvella::read::kWaveFormatTagExtensible) &&
        s->sampleSize != 0)
      s->frameBits = static_cast<uint32_t>(f.channels) * f.bitsPerSample;
    if (PartByteFrames(*s))
      Warn(p + 12, name + ": sample frames of " + N(s->frameBits) +
                       " bits are no whole number of bytes, which nBlockAlign " + N(f.blockAlign) +
                       " cannot describe: readers disagree on the stream's duration");
  }

  // The header every index chunk starts with, as the read layer decodes
  // it; bytes past the end of the file read as zeros.
  orvella::read::IndexHeader IndexHeaderAt(uint64_t p) const {
    uint8_t head[orvella::read::kIndexHeaderSize] = {};
    if (!b_.Get(p, head, sizeof head)) memset(head, 0, sizeof head);
    orvella::read::IndexHeader h;
    orvella::read::DecodeIndexHeader(head, sizeof head, &h);
    return h;
  }

  void ReadSuperIndexHeader(uint64_t at, uint32_t n, const std::string& name, Stream* s) {
    const uint64_t p = at + 8;
    if (n < 24) Fail(at + 4, name + ": indx of " + N(n) + " bytes, too small for its header");
    // An indx of standard index chunks in the header; a few writers leave
    // one of another type or an empty one, which readers skip.
    const orvella::read::IndexHeader h = IndexHeaderAt(p);
    if (h.longsPerEntry != 4 || h.type != 0)
      Fail(p, name + ": indx is not an index of indexes with 4 longs per entry");
    const uint32_t inUse = h.entriesInUse;
    if (inUse > (n - 24) / 16)
      Fail(p + 4, name + ": indx nEntriesInUse " + N(inUse) + ", but the chunk has room for " +
                      N((n - 24) / 16));
    s->indxAt = at;
    s->superEntries = inUse;
    if (inUse > kSuperIndexRecordsMost)
      Warn(p + 4, name + ": a super index of " + N(inUse) +
                      " records, past 256: readers with "
                      "a fixed-size super index (DirectShow-era splitters, some hardware "
                      "players) drop the segments past the 256th");
  }

  // File offset of record k: 8 bytes of chunk header and 24 of index header come before the
  // records. With indxAt 1000, record 2 is at 1064. A record holds the "ix##" chunk's offset in 8
  // bytes, its size at +8 and its duration at +12. The caller keeps k below superEntries.
  uint64_t SuperRecord(const Stream& s, uint64_t k) const { return s.indxAt + 8 + 24 + 16 * k; }

  void ReadMovi(uint32_t index, uint64_t movi, uint64_t idx1, const std::string& name) {
    const uint64_t begin = movi + 12, end = movi + 8 + b_.U32(movi + 4);
    std::vector<IndexChunk> ix;
    std::vector<uint64_t> counts(StreamCount(), 0);
    {
      MoviListRules walk(b_, end, StreamCount(), name);
      WalkMoviList(b_, begin, walk, [&](const Item& item) {
        if (item.stream >= 0) {
          Stream& s = streams_[item.stream];
          ++counts[item.stream];
          ++s.chunks;
          s.bytes += item.size;
          if (s.sampleSize != 0) s.blocks += item.size / s.sampleSize;
          if (item.size > s.maxChunk) {
            s.maxChunk = item.size;
            s.maxChunkAt = item.at;
          }
          if (index == 0) ++s.firstSegmentChunks;
          ++report_.chunkCount;
          if (options_.listChunks)
            report_.chunks.push_back(
                ChunkRef{static_cast<uint8_t>(item.stream), item.at + 8, item.size});
        } else {
          if (ix.size() == kIndexChunksPerSegment)
            Fail(item.at, name + ": more than " + N(kIndexChunksPerSegment) +
                              " standard index chunks in one segment");
          ix.push_back(ReadStandardIndexHeader(item, name));
        }
      });
      if (walk.unpadded != 0 && unpadded_++ == 0)
        Warn(walk.firstUnpadded,
             name + ": " + N(walk.unpadded) +
                 " odd-sized chunk(s) without the pad byte RIFF "
                 "puts after them, the first here: readers that walk the chunks (mkvmerge, "
                 "mplayer's native demuxer, VLC, xine) lose their place at the first one; "
                 "index-driven readers (ffmpeg) are fine");
    }
    if (index == 0) {
      hasIdx1_ = idx1 != 0;
      if (idx1 != 0 && b_.U32(idx1 + 4) % 16 != 0)
        Fail(idx1 + 4, "idx1 size " + N(b_.U32(idx1 + 4)) + " is no multiple of 16 bytes");
    }
    bool anySuper = false;
    for (const Stream& s : streams_) anySuper = anySuper || s.superEntries != 0;
    if (ix.empty() && idx1 == 0 && !options_.onChunk && !anySuper) return;
    MatchIndexes(index, begin, end, idx1, &ix, name);
  }

  // The header of the standard index chunk at `at`; what names it.
  IndexChunk ParseStandardIndex(uint64_t at, uint32_t size, int stream, const std::string& what) {
    const uint64_t p = at + 8;
    if (size < 24) Fail(at + 4, what + " of " + N(size) + " bytes, too small");
    const orvella::read::IndexHeader h = IndexHeaderAt(p);
    if (h.longsPerEntry != 2 || h.type != 1)
      Fail(p, what + " is not an index of chunks with 2 longs per entry");
    const uint32_t n = h.entriesInUse;
    if (n > (size - 24) / 8)
      Fail(p + 4,
           what + " nEntriesInUse " + N(n) + ", but the chunk has room for " + N((size - 24) / 8));
    if (size != 24 + 8ull * n && unevenIx_++ == 0)
      Warn(at, what + " of " + N(size) + " bytes holds " + N(n) +
                   " entries with room left: readers that count the entries from the "
                   "chunk size (some hardware players) read the unused room as chunks");
    return IndexChunk{at, stream, n, h.baseOffset, -1};
  }

  void CheckRecordSize(uint32_t stream, uint32_t k, uint32_t size) {
    const uint64_t record = SuperRecord(streams_[stream], k);
    const uint32_t listed = b_.U32(record + 8);
    // Both ways of counting are accepted, with or without the 8-byte chunk header: for an "ix##"
    // chunk of size 4120 the record may say 4128 or 4120.
    if (listed != size + 8ull && listed != size)
      Fail(record + 8, "indx of stream " + N(stream) + " record " + N(k) + " size " + N(listed) +
                           ", the chunk takes " + N(size + 8ull));
  }

  // An "ix##" chunk met in a movi list: a stream with a super index must
  // list it there, in whatever order the chunks lie.
  IndexChunk ReadStandardIndexHeader(const Item& item, const std::string& name) {
    IndexChunk chunk = ParseStandardIndex(item.at, item.size, item.ixStream, name + ": " + item.id);
    Stream& s = streams_[item.ixStream];
    if (s.indxAt != 0) {
      // superNext guesses that the chunks lie in record order, so the first comparison normally
      // succeeds and the search through all records runs only when the order differs.
      uint32_t k = s.superNext;
      if (k >= s.superEntries || b_.U64(SuperRecord(s, k)) != item.at) {
        uint32_t found = 0;
        while (found < s.superEntries && b_.U64(SuperRecord(s, found)) != item.at) ++found;
        if (found == s.superEntries) {
          // With no record left to blame, the chunk itself is reported; otherwise the error names
          // the record that was expected to match.
          if (k >= s.superEntries)
            Fail(item.at, name + ": " + item.id + " is not in the super index of stream " +
                              N(item.ixStream) + ", which lists " + N(s.superEntries) +
                              " standard index chunk(s)");
          const uint64_t record = SuperRecord(s, k);
          Fail(record, "indx of stream " + N(item.ixStream) + " record " + N(k) + " offset " +
                           N(b_.U64(record)) + ", but the stream's next \"ix##\" chunk is at " +
                           N(item.at));
        }
        k = found;
      }
      CheckRecordSize(static_cast<uint32_t>(item.ixStream), k, item.size);
      chunk.superRecord = k;
      s.superNext = k + 1;
    }
    return chunk;
  }

  // The standard index chunk that record k of a stream's super index names.
  IndexChunk LoadRecord(uint32_t i, uint32_t k, const std::string& name) {
    // Reads the chunk from the file even if the first walk has parsed it before, since it may also
    // lie in a later segment or outside any "movi" list.
    const Stream& s = streams_[i];
    const uint64_t record = SuperRecord(s, k);
    const uint64_t at = b_.U64(record);
    const std::string id = "ix" + TwoDigits(i);
    const std::string head = "indx of stream " + N(i) + " record " + N(k) + " offset " + N(at);
    // The offset is compared first so that the subtraction cannot wrap, and 8 bytes must remain
    // for the chunk header read below.
    if (at >= b_.size() || b_.size() - at < 8)
      Fail(record, head + ", past the end of the file (" + N(b_.size()) +
                       " bytes): the file is truncated or the record is wrong");
    if (b_.Code(at) != id) Fail(record, head + ", where there is no \"" + id + "\" chunk");
    const uint32_t size = b_.U32(at + 4);
    if (size > b_.size() - at - 8)
      Fail(at + 4, name + ": " + id + " of " + N(size) + " bytes runs past the end of the file");
    CheckRecordSize(i, k, size);
    IndexChunk chunk = ParseStandardIndex(at, size, static_cast<int>(i), name + ": " + id);
    chunk.superRecord = k;
    return chunk;
  }

  // The stream's "ix##" chunk that lists its next chunk; false when its
  // records are used up.
  bool LoadNext(uint32_t i, const std::string& name) {
    SuperCursor& c = cursors_[i];
    // Does nothing while the current chunk has entries left, so it can be called before each
    // sample chunk. An "ix##" chunk without entries is passed over, and its duration is checked
    // here because no last entry will trigger that check later.
    while (!c.loaded && c.next < streams_[i].superEntries) {
      c.chunk = LoadRecord(i, c.next, name);
      ++c.next;
      c.loaded = c.chunk.entries != 0;
      if (!c.loaded) CheckDuration(c.chunk);
    }
    return c.loaded;
  }

  // File offset of the first entry not yet matched: 4 bytes of offset, then 4 of size. It is
  // meaningful only while used is below entries.
  uint64_t EntryAt(const IndexChunk& c) const { return c.at + 8 + 24 + 8ull * c.used; }
  // The result is where the chunk's data starts, not its header, which is why MatchIndexes
  // compares it with item.at + 8. The 64-bit base lets 32-bit offsets reach chunks anywhere in a
  // large file.
  uint64_t EntryPoints(const IndexChunk& c) const { return c.base + b_.U32(EntryAt(c)); }

  static bool PartByteFrames(const Stream& s) {
    return !s.video && s.frameBits != 0 && s.frameBits % 8 != 0;
  }

  // Call it only when all entries are matched, since bytes is complete only then. Writers count
  // the duration in chunks or in samples: for 2 audio chunks of 4096 bytes in all and samples of 4
  // bytes, both 2 and 1024 pass. With 12-bit frames, 3000 bytes also allow 3000 * 8 / 12 = 2000.
  void CheckDuration(const IndexChunk& c) {
    if (c.superRecord < 0) return;
    const Stream& s = streams_[c.stream];
    const uint64_t record = SuperRecord(s, static_cast<uint64_t>(c.superRecord));
    const uint32_t duration = b_.U32(record + 12);
    const bool chunks = duration == c.entries;
    const bool frames = !s.video && s.sampleSize != 0 && duration == c.bytes / s.sampleSize;
    const bool bitFrames = PartByteFrames(s) && duration == c.bytes * 8 / s.frameBits;
    if (!chunks && !frames && !bitFrames)
      Fail(record + 12,
           "indx of stream " + N(c.stream) + " record " + N(c.superRecord) + " duration " +
               N(duration) + ", the \"ix##\" chunk lists " + N(c.entries) + " chunk(s)" +
               (s.video || s.sampleSize == 0 ? std::string()
                                             : " of " + N(c.bytes / s.sampleSize) + " sample(s)"));
  }

  // Reports the first unmatched entry, so the caller must make sure that one is left.
  [[noreturn]] void FailUnlisted(const IndexChunk& c, const std::string& what,
                                 const std::string& where) {
    Fail(EntryAt(c), what + ": " + b_.Code(c.at) + " entry " + N(c.used) + " points at " +
                         N(EntryPoints(c)) + ", past the stream's last chunk" + where);
  }

  // The "ix##" entry c is at against the chunk it must list; the chunk's
  // key flag as the entry gives it.
  int MatchEntry(IndexChunk& c, const Item& item, const std::string& name) {
    const uint64_t entry = EntryAt(c);
    const std::string what = name + ": " + b_.Code(c.at) + " entry " + N(c.used);
    const uint64_t points = EntryPoints(c);
    const uint32_t size = b_.U32(entry + 4);
    if (points != item.at + 8)
      Fail(entry, what + " points at " + N(points) +
                      "; the stream's chunk there in the "
                      "movi list has its data at " +
                      N(item.at + 8));
    if ((size & ~kNotKeyFrame) != item.size)
      Fail(entry + 4,
           what + " size " + N(size & ~kNotKeyFrame) + ", the chunk holds " + N(item.size));
    ++c.used;
    c.bytes += item.size;
    return (size & kNotKeyFrame) != 0 ? 0 : 1;
  }

  // The first segment's next "idx1" record against the chunk it must list;
  // the chunk's key flag as the record gives it.
  int MatchIdx1Record(uint64_t idx1, uint64_t records, uint64_t begin, const Item& item,
                      uint64_t* record) {
    // Some writers index their "rec " lists too.
    while (*record < records && b_.Is(idx1 + 8 + 16 * *record, "rec ")) ++*record;
    const uint64_t r = idx1 + 8 + 16 * *record;
    if (*record == records)
      Fail(item.at, "chunk " + Q(item.id) + " is not in the \"idx1\", whose " + N(records) +
                        " records list fewer chunks than the first segment holds");
    const std::string what = "idx1 record " + N(*record);
    if (b_.Code(r) != item.id)
      Fail(r, what + " ckid " + Q(b_.Code(r)) + ", but the chunk there in the movi list is " +
                  Q(item.id) + " at " + N(item.at));
    const uint32_t offset = b_.U32(r + 8);
    if (!idx1BaseKnown_) {
      idx1BaseKnown_ = true;
      // Offsets count from the "movi" code in most files, from the file
      // start in a few; readers guess which from the first record.
      if (offset + (begin - 4) == item.at) {
        idx1Base_ = begin - 4;
      } else if (offset == item.at) {
        idx1Base_ = 0;
        // ffmpeg, GStreamer, MediaInfo, VLC, mplayer and Video for
        // Windows tell the base from the first record; OpenCV's own
        // reader, which takes only MJPEG, does not.
        if (HasMjpegVideo())
          Warn(r + 8,
               "idx1 offsets count from the file start, not from the \"movi\" list: "
               "OpenCV's own AVI reader (CAP_OPENCV_MJPEG) refuses the file (\"Frame "
               "offset points outside movi section\")");
      } else {
        Fail(r + 8, what + " offset " + N(offset) + " points at chunk " + Q(item.id) + " at " +
                        N(item.at) + " neither from the \"movi\" list (" +
                        N(item.at - (begin - 4)) + ") nor from the file start");
      }
    } else if (offset + idx1Base_ != item.at) {
      Fail(r + 8, what + " offset " + N(offset) + " points at " + N(offset + idx1Base_) +
                      "; the chunk there in the movi list is at " + N(item.at));
    }
    if (b_.U32(r + 12) != item.size)
      Fail(r + 12, what + " length " + N(b_.U32(r + 12)) + ", the chunk holds " + N(item.size));
    ++*record;
    return (b_.U32(r + 4) & kAviifKeyFrame) != 0 ? 1 : 0;
  }

  // A chunk matched: the lying chunk type, the row for the caller, the
  // stream's count.
  void NoteChunk(uint32_t index, const Item& item, Stream& st, int key) {
    // Video for Windows with AVIF_TRUSTCKTYPE takes every "db" chunk for a
    // key frame and every "dc" chunk for none, whatever the indexes say.
    if (st.video && key >= 0 && trustsChunkTypes_ && item.id.size() == 4 &&
        (item.id[3] == 'b' ? key == 0 : item.id[3] == 'c' && key == 1) && lyingChunkAt_ == 0)
      lyingChunkAt_ = item.at;
    if (options_.onChunk) {
      ChunkRow row;
      row.segment = index;
      row.offset = item.at;
      row.id = item.id;
      row.size = item.size;
      row.stream = item.stream;
      row.number = st.number;
      row.key = key;
      const double units = st.sampleSize != 0 && !st.video
                               ? static_cast<double>(st.timedBytes / st.sampleSize)
                               : static_cast<double>(st.number);
      row.time = st.rate != 0 ? units * st.scale / st.rate : 0;
      options_.onChunk(row);
    }
    ++st.number;
    st.timedBytes += item.size;
  }

  // Behind the segment's last chunk: no "idx1" record, "ix##" entry or
  // super index entry may be left that names a chunk of it.
  void CheckAllListed(uint64_t idx1, uint64_t records, uint64_t record, uint64_t end,
                      const std::vector<IndexChunk>& ix, const std::string& name) {
    while (record < records && b_.Is(idx1 + 8 + 16 * record, "rec ")) ++record;
    if (record < records)
      Fail(idx1 + 8 + 16 * record, "idx1 record " + N(record) + " names " +
                                       Q(b_.Code(idx1 + 8 + 16 * record)) +
                                       " past the first segment's last chunk: the idx1 lists " +
                                       N(records) + " chunks, the movi list fewer");
    for (const IndexChunk& c : ix)
      if (streams_[c.stream].indxAt == 0 && c.used != c.entries)
        FailUnlisted(c, name, " in the segment");
    // An entry left that points into this segment names no chunk of it.
    for (uint32_t s = 0; s < StreamCount(); ++s) {
      const SuperCursor& c = cursors_[s];
      if (c.loaded && EntryPoints(c.chunk) < end) FailUnlisted(c.chunk, name, " in the segment");
    }
  }

  // The second walk: every chunk against its "ix##" entry and, in the first
  // segment, its "idx1" record, in order.
  void MatchIndexes(uint32_t index, uint64_t begin, uint64_t end, uint64_t idx1,
                    std::vector<IndexChunk>* ixs, const std::string& name) {
    std::vector<IndexChunk>& ix = *ixs;
    // Per stream: the index chunk in use (a position in ix) or ix.size().
    std::vector<size_t> cursor(StreamCount(), ix.size());
    auto advance = [&](uint32_t s, size_t from) {
      size_t c = from;
      while (c < ix.size() && (ix[c].stream != static_cast<int>(s) || ix[c].used == ix[c].entries))
        ++c;
      cursor[s] = c;
    };
    // The segment's own "ix##" chunks index the streams without a super
    // index; those with one go through their records.
    std::vector<bool> indexed(StreamCount(), false), unindexedSeen(StreamCount(), false);
    std::vector<bool> usedHere(StreamCount(), false);
    for (const IndexChunk& c : ix)
      if (streams_[c.stream].indxAt == 0) indexed[c.stream] = true;
    for (uint32_t s = 0; s < StreamCount(); ++s) advance(s, 0);
    if (cursors_.size() != StreamCount()) cursors_.resize(StreamCount());
    auto unindexed = [&](uint32_t s, const Item& item) {
      if (unindexedSeen[s]) return;
      unindexedSeen[s] = true;
      Warn(item.at, name + ": chunks of stream " + N(s) +
                        " are in no \"ix##\" chunk, though the stream has a super index: "
                        "readers that seek by the OpenDML index (DirectShow, ffmpeg in "
                        "OpenDML files) do not find them");
    };

    const uint64_t records = idx1 != 0 ? b_.U32(idx1 + 4) / 16 : 0;
    uint64_t record = 0;
    MoviListRules walk(b_, end, StreamCount(), name);
    WalkMoviList(b_, begin, walk, [&](const Item& item) {
      if (item.stream < 0) return;
      const uint32_t s = static_cast<uint32_t>(item.stream);
      Stream& st = streams_[s];
      int key = -1;
      IndexChunk* listing = nullptr;
      if (st.indxAt != 0) {
        // A segment the records skip (none of its chunks listed, the next
        // record's first entry behind it) is unindexed, not broken.
        if (!LoadNext(s, name)) {
          if (usedHere[s])
            Fail(item.at, name + ": chunk " + Q(item.id) + " is in no \"ix" + TwoDigits(s) +
                              "\" entry: the stream's standard indexes list fewer chunks than "
                              "the segment holds");
          unindexed(s, item);
        } else if (!usedHere[s] && cursors_[s].chunk.used == 0 &&
                   EntryPoints(cursors_[s].chunk) >= end) {
          unindexed(s, item);
        } else {
          listing = &cursors_[s].chunk;
          usedHere[s] = true;
        }
      } else if (indexed[s]) {
        if (cursor[s] == ix.size())
          Fail(item.at, name + ": chunk " + Q(item.id) + " is in no \"ix" + TwoDigits(s) +
                            "\" entry: the stream's standard indexes list fewer chunks than the "
                            "segment holds");
        listing = &ix[cursor[s]];
      }
      if (listing != nullptr) {
        IndexChunk& c = *listing;
        key = MatchEntry(c, item, name);
        if (c.used == c.entries) {
          if (st.indxAt != 0) {
            CheckDuration(c);
            cursors_[s].loaded = false;
          } else {
            advance(s, cursor[s]);
          }
        }
      }
      if (idx1 != 0) {
        const int listed = MatchIdx1Record(idx1, records, begin, item, &record);
        if (key < 0) key = listed;
      }
      NoteChunk(index, item, st, key);
    });
    CheckAllListed(idx1, records, record, end, ix, name);
  }

  // strh dwLength against the chunks: off by a rounding (one frame, one
  // chunk of audio) is a warning, as writers differ there; more is broken.
  void CheckLength(uint32_t i, bool anyIndx) {
    // Picks what dwLength should count for the stream type, then allows for rounding. With 1000
    // frames held, a length of 999 draws a warning and 998 fails. Types other than video and audio
    // are not checked.
    const Stream& s = streams_[i];
    const uint64_t at = s.strhAt + 8 + 32;
    uint64_t held, slack;
    std::string unit;
    if (s.video) {
      // A few OpenDML writers give the first segment's frames here.
      if (anyIndx && s.length == s.firstSegmentChunks) return;
      held = s.chunks;
      slack = 1;
      unit = " frame(s)";
    } else if (s.type == "auds") {
      // Matches writers that round down in each chunk; compared with the total bytes their count
      // could look short.
      if (s.sampleSize != 0 && s.length == s.blocks) return;
      held = s.sampleSize != 0 ? s.bytes / s.sampleSize : s.chunks;
      // Writers round per chunk or per segment: chunks smaller than a
      // sample frame still lose up to one frame in each segment.
      slack = s.sampleSize != 0 ? std::max<uint64_t>(s.maxChunk / s.sampleSize, segments_) : 1;
      unit = s.sampleSize != 0 ? " sample(s)" : " chunk(s)";
      if (PartByteFrames(s)) {
        // Counted chunk by chunk, each losing less than a frame.
        held = s.bytes * 8 / s.frameBits;
        // Each chunk can lose part of one frame, so the count may be short by up to one per chunk.
        slack = s.chunks;
      }
    } else {
      return;
    }
    if (s.length == held) return;
    // Subtracts the smaller from the larger because the values are unsigned.
    const uint64_t off = s.length > held ? s.length - held : held - s.length;
    const std::string text = "strh dwLength of stream " + N(i) + " is " + N(s.length) +
                             ", the chunks hold " + N(held) + unit;
    if (off > slack) Fail(at, text);
    Warn(at, text + ": readers that take the duration from the stream header show one off by " +
                 N(off) + unit);
  }

  void Finish() {
    // Records left over list chunks that no movi list holds.
    if (cursors_.size() != StreamCount()) cursors_.resize(StreamCount());
    for (uint32_t i = 0; i < StreamCount(); ++i)
      if (streams_[i].indxAt != 0 && LoadNext(i, "indx of stream " + N(i)))
        FailUnlisted(cursors_[i].chunk, "indx of stream " + N(i), "");
    bool anyIndx = false;
    for (const Stream& s : streams_) anyIndx = anyIndx || s.indxAt != 0;
    for (uint32_t i = 0; i < StreamCount(); ++i) {
      const Stream& s = streams_[i];
      CheckLength(i, anyIndx);
      if (s.suggested != 0 && s.suggested < s.maxChunk)
        Warn(s.strhAt + 8 + 36, "stream " + N(i) + ": strh dwSuggestedBufferSize " +
                                    N(s.suggested) + " is smaller than its largest chunk, " +
                                    N(s.maxChunk) + " bytes at " + N(s.maxChunkAt) +
                                    ": readers that allocate that buffer once (Video for "
                                    "Windows, DirectShow filters) fail or cut the larger chunks");
    }
    const Stream* video = nullptr;
    uint64_t maxChunk = 0;
    for (const Stream& s : streams_) {
      if (s.video && video == nullptr) video = &s;
      maxChunk = s.maxChunk > maxChunk ? s.maxChunk : maxChunk;
    }
    const uint32_t avihSuggested = avih_.suggestedBufferSize;
    if (avihSuggested != 0 && avihSuggested < maxChunk)
      Warn(avihAt_ + 8 + 28, "avih dwSuggestedBufferSize " + N(avihSuggested) +
                                 " is smaller than the largest chunk, " + N(maxChunk) +
                                 " bytes: readers that allocate that buffer once (Video for "
                                 "Windows) fail or cut the larger chunks");
    if (video != nullptr) {
      const uint32_t total = avih_.totalFrames;
      if (total != video->chunks && total != video->firstSegmentChunks)
        Warn(avihAt_ + 8 + 16, "avih dwTotalFrames " + N(total) + ", the file holds " +
                                   N(video->chunks) +
                                   " frame(s): readers that take the "
                                   "duration from the main header show a wrong one");
      if (dmlhAt_ != 0 && dmlhTotalFrames_ != video->chunks)
        Fail(dmlhAt_ + 8, "dmlh dwTotalFrames " + N(dmlhTotalFrames_) + ", the file holds " +
                              N(video->chunks) + " frame(s)");
    }
    if (lyingChunkAt_ != 0)
      Warn(lyingChunkAt_,
           "the main header sets AVIF_TRUSTCKTYPE, but video chunk types disagree with the "
           "index: Video for Windows (AVIFile) takes every \"db\" chunk for a key frame and "
           "every \"dc\" chunk for none, so it seeks to frames that do not decode");
    if (!hasIdx1_ && anyIndx)
      Warn(firstMovi_,
           "no \"idx1\" in the first segment: readers without OpenDML support "
           "(Video for Windows, older hardware players) cannot seek, and some "
           "refuse the file");
    if (!hasIdx1_ && !anyIndx)
      Warn(firstMovi_,
           "no index at all: readers must scan the whole file to seek, and some "
           "(Video for Windows, many players) refuse it or play it without seeking");

    report_.openDml = odml_ || anyIndx;
    report_.segments = segments_;
    for (const Stream& s : streams_)
      report_.streams.push_back(StreamSummary{s.type, s.handler, s.length, s.chunks, s.bytes});
  }

  const ByteView& b_;
  const Options& options_;
  Report& report_;
  std::vector<Stream> streams_;
  std::vector<SuperCursor> cursors_;
  uint64_t avihAt_ = 0, hdrlEnd_ = 0, dmlhAt_ = 0, firstMovi_ = 0;
  orvella::read::MainHeader avih_ = {};
  uint32_t dmlhTotalFrames_ = 0;
  uint64_t idx1Base_ = 0;
  bool idx1BaseKnown_ = false;
  bool trustsChunkTypes_ = false;
  uint64_t lyingChunkAt_ = 0;  // the first video chunk whose type says otherwise
  uint32_t segments_ = 0;
  uint32_t unpadded_ = 0, unevenIx_ = 0;
  bool odml_ = false, hasIdx1_ = false;
};

}  // namespace

// Builds a checker for this one call, so no cursor or counter carries over from an earlier file.
// It holds references to its arguments, which need to last only as long as the call.
void CheckFormat(const ByteView& b, const Options& options, Report* report) {
  FormatChecker(b, options, report).Run();
}

}  // namespace avicheck
