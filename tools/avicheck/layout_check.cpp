// The promises of this library's own layout, on top of the format's rules:
// the chain of RIFF segments against the file length, the header list, then
// per segment the filler, the "movi" list, its chunks and its index chunks,
// then the super indexes and the lengths the headers claim. The first
// promise that does not hold ends the check; its text names the offset.
// A segment's chunks are walked again for each index rather than kept.
#include <algorithm>
#include <string>
#include <vector>

#include "avi_layout.h"
#include "check_rules.h"
#include "read/header_fields.h"
#include "read/riff_walk.h"

namespace avicheck {

namespace {

// How an audio stream counts its length, told by its strh and format.
enum class Timing {
  kPcm,     // sample frames of nChannels x wBitsPerSample bits
  kBlocks,  // constant rate: blocks of nBlockAlign bytes
  kFrames   // dwSampleSize 0: one compressed frame per chunk
};

struct Stream {
  uint64_t listOffset = 0;
  uint64_t strhOffset = 0;
  uint64_t indxOffset = 0;  // 0 when the list has no indx area
  bool video = false;
  std::string handler;
  uint32_t length = 0;
  uint32_t suggestedBufferSize = 0;
  uint32_t sampleRate = 0;
  uint32_t frameBits = 0;  // nChannels * wBitsPerSample, audio only
  uint32_t blockAlign = 0;
  Timing timing = Timing::kPcm;
  bool fixedFrames = false;  // video with a biSizeImage: every frame whole
  uint32_t imageSize = 0;    // of raw video: biSizeImage, the bytes of every frame
  uint32_t chunkId = 0;      // "00db", "01wb", ... as a little-endian word
  // Video: "dc" once a compressed frame was seen (or the indx says so);
  // "db" frames are whole pictures. Empty chunks of dropped frames are "dc".
  bool compressed = false;
  bool typeKnown = false;
  int32_t width = 0, height = 0;
  uint32_t scale = 0, rate = 0;
};

// One RIFF segment, filled in stages: ReadSegmentChain sets start and end, ReadSegment the data
// and list bounds, ReadSampleChunks the totals, and ReadStandardIndexes the ix fields. A later
// stage relies on the earlier ones having passed.
struct Segment {
  uint64_t start = 0, end = 0;  // P and the end of its RIFF
  uint64_t dataOffset = 0, moviEnd = 0;
  uint64_t samplesEnd = 0, chunkCount = 0;
  std::vector<uint32_t> count;        // chunks per stream
  std::vector<uint64_t> bytes;        // data bytes per stream
  // Kept beside bytes because the two can give different lengths. With 32-bit sample frames, two
  // chunks of 6 bytes give 1 + 1 = 2 here, while their 12 bytes together give 3.
  std::vector<uint64_t> chunkFrames;  // audio sample frames, truncated per chunk
  std::vector<uint64_t> ixOffset;     // per stream, OpenDML only
  std::vector<uint32_t> ixSize;
};

class Checker {
 public:
  Checker(const ByteView& b, bool chunkSizes) : b_(b), chunkSizes_(chunkSizes) {}

  void Run() {
    ReadSegmentChain();
    ReadHeaderList();
    for (size_t i = 0; i < segments_.size(); ++i) ReadSegment(i);
    if (openDml_) CheckSuperIndexes();
    CheckChunkTypeFlag();
    CheckLengths();
  }

 private:
  uint32_t StreamCount() const { return static_cast<uint32_t>(streams_.size()); }

  void ReadSegmentChain() {
    const uint64_t fileSize = b_.size();
    if (!b_.Has(0, 12) || !b_.Is(0, "RIFF") || !b_.Is(8, "AVI "))
      Fail(0, "not an AVI file: no RIFF header of form \"AVI \"");
    // Where the segments are is the read layer's walk; what is wrong where
    // it stops is said here.
    ViewSource source(b_);
    orvella::read::RiffWalk walk(source);
    for (;;) {
      orvella::read::RiffSegment found;
      const bool whole = walk.Next(&found);
      if (!whole && walk.stop() == orvella::read::RiffStop::kEndOfFile) break;
      const uint64_t pos = whole ? found.start : walk.at();
      if (!b_.Has(pos, 12))
        Fail(pos, N(fileSize - pos) + " byte(s) after the end of the last RIFF segment");
      if (segments_.size() == kMaxSegments)
        Fail(pos, "segment " + N(kMaxSegments) + ": more RIFF segments than the " +
                      N(kMaxSegments) + " an indx can list");
      if (!b_.Is(pos, "RIFF"))
        Fail(pos, "expected the next RIFF segment or the end of the file (" + N(fileSize) +
                      " bytes), found " + Q(b_.Code(pos)));
      const char* form = segments_.empty() ? "AVI " : "AVIX";
      if (!b_.Is(pos + 8, form))
        Fail(pos + 8, "RIFF form " + Q(b_.Code(pos + 8)) + ", expected " + Q(form));
      uint32_t size = b_.U32(pos + 4);
      uint64_t end = pos + 8 + size;
      if (size < 4 || end > fileSize)
        Fail(pos + 4, "RIFF size " + N(size) + " ends the segment at " + N(end) +
                          ", but the file is " + N(fileSize) + " bytes");
      if (!whole) Fail(pos, "cannot read the RIFF segment");
      Segment segment;
      segment.start = pos;
      segment.end = end;
      segments_.push_back(segment);
    }
  }

  // Walks the hdrl list from front to back: avih, one strl per stream, then either the end of the
  // list or the odml list. That last choice decides openDml_, on which the later steps branch.
  void ReadHeaderList() {
    const uint64_t segmentEnd = segments_[0].end;
    if (!b_.Has(12, 12) || !b_.Is(12, "LIST") || !b_.Is(20, "hdrl"))
      Fail(12, "expected the \"hdrl\" list");
    uint32_t hdrlSize = b_.U32(16);
    // The size counts from the "hdrl" code at offset 20. Widening it first keeps a huge size from
    // wrapping to a small end that would pass the next test.
    hdrlEnd_ = 20 + static_cast<uint64_t>(hdrlSize);
    if (hdrlSize < 4 || hdrlEnd_ > segmentEnd)
      Fail(16, "hdrl size " + N(hdrlSize) + " runs past the first RIFF segment");
    if (hdrlEnd_ < kAvihOffset + 64 || !b_.Is(kAvihOffset, "avih") ||
        b_.U32(kAvihOffset + 4) != kAvihSize)
      Fail(kAvihOffset, "expected the \"avih\" chunk of 56 bytes");
    const uint64_t avih = kAvihOffset + 8;
    uint32_t streamCount = b_.U32(avih + 24);
    if (streamCount == 0 || streamCount > kMaxStreams)
      Fail(avih + 24, "avih dwStreams " + N(streamCount) + ", expected 1 to " + N(kMaxStreams));

    uint64_t at = kAvihOffset + 64;
    // Each call returns where its list ends, and the next list must start there, so anything
    // between two stream lists is reported as a missing "strl".
    for (uint32_t i = 0; i < streamCount; ++i) at = ReadStreamList(at, i);

    if (at == hdrlEnd_) {
      openDml_ = false;
    } else if (at + kOdmlListSize == hdrlEnd_ && b_.Is(at, "LIST") &&
               b_.U32(at + 4) == kOdmlListSize - 8 && b_.Is(at + 8, "odml") &&
               b_.Is(at + 12, "dmlh") && b_.U32(at + 16) == kDmlhSize) {
      // Reached only if the odml list fills the rest of hdrl exactly, so a further list or chunk
      // behind it is rejected below.
      openDml_ = true;
      dmlhOffset_ = at + 12;
    } else {
      Fail(16, "hdrl size " + N(hdrlSize) + " ends the list at " + N(hdrlEnd_) +
                   "; the stream lists end at " + N(at) +
                   ", followed by neither the list end nor exactly the \"odml\" list");
    }
    // A second pass, because openDml_ is known only once all stream lists have been walked. It
    // makes the indx areas all or nothing, which lets CheckSuperIndexes use indxOffset without
    // testing it for 0.
    for (uint32_t i = 0; i < streamCount; ++i) {
      const Stream& s = streams_[i];
      if ((s.indxOffset != 0) != openDml_)
        Fail(s.listOffset, "stream list " + N(i) +
                               (openDml_ ? " has no indx area, but the file has the odml list"
                                         : " has an indx area, but the file has no odml list"));
    }
    if (!openDml_ && segments_.size() > 1)
      Fail(segments_[1].start, "a second RIFF segment in a file without the odml list");
    CheckMainHeader();
  }

  // Readers that trust chunk types take every "db" chunk for a key frame
  // and every "dc" chunk for none; the flag is set only where that holds.
  void CheckChunkTypeFlag() {
    const uint64_t avih = kAvihOffset + 8;
    const Stream& first = streams_[0];
    uint32_t flags = first.video && !first.compressed && first.fixedFrames ? 0x810 : 0x10;
    // "db" frames of no fixed size, none of them a delta frame: either (the
    // C++ interface sets the flag, the C interface does not).
    const bool either = first.video && !first.compressed && !first.fixedFrames && !videoDelta_;
    if (b_.U32(avih + 12) != flags && !(either && b_.U32(avih + 12) == 0x810))
      Fail(avih + 12, "avih dwFlags " + N(b_.U32(avih + 12)) + ", expected " + N(flags));
  }

  // Reads the "strl" list of stream i at `at`; returns where the next begins.
  uint64_t ReadStreamList(uint64_t at, uint32_t i) {
    Stream s;
    s.listOffset = at;
    if (!b_.Has(at, 12) || at + 12 > hdrlEnd_ || !b_.Is(at, "LIST") || !b_.Is(at + 8, "strl"))
      Fail(at, "expected the \"strl\" list of stream " + N(i));
    uint32_t listSize = b_.U32(at + 4);
    uint64_t listEnd = at + 8 + listSize;
    if (listEnd > hdrlEnd_) Fail(at + 4, "strl size " + N(listSize) + " runs past the hdrl list");
    s.strhOffset = at + 12;
    if (at + 84 > listEnd || !b_.Is(at + 12, "strh") || b_.U32(at + 16) != kStrhSize)
      Fail(at + 12, "expected the \"strh\" chunk of 56 bytes in stream list " + N(i));
    const uint64_t strh = at + 20;
    // Inside the list, which the segment and so the file holds.
    uint8_t data[orvella::read::kStreamHeaderMinSize];
    orvella::read::StreamHeader fields;
    if (!b_.Get(strh, data, sizeof data) ||
        !orvella::read::DecodeStreamHeader(data, sizeof data, &fields))
      Fail(at + 12, "expected the \"strh\" chunk of 56 bytes in stream list " + N(i));
    std::string type(reinterpret_cast<const char*>(fields.type), 4);
    s.handler.assign(reinterpret_cast<const char*>(fields.handler), 4);
    while (!s.handler.empty() && s.handler.back() == '\0') s.handler.pop_back();
    s.scale = fields.scale;
    s.rate = fields.rate;
    s.length = fields.length;
    s.suggestedBufferSize = fields.suggestedBufferSize;
    if (!b_.Is(at + 76, "strf")) Fail(at + 76, "expected the \"strf\" chunk of stream " + N(i));
    uint32_t formatSize = b_.U32(at + 80);
    const uint64_t format = at + 84;
    if (format + PaddedSize(formatSize) > listEnd)
      Fail(at + 80, "strf size " + N(formatSize) + " runs past its stream list");
    if ((formatSize & 1) && b_.U8(format + formatSize) != 0)
      Fail(format + formatSize, "pad byte after the strf of stream " + N(i) + " is not 0");

    if (type == "vids") {
      if (i != 0) Fail(strh, "stream " + N(i) + " is a video stream; only stream 0 may be");
      // The codec's own data, if any, follows the 40 bytes; biSize counts it.
      if (formatSize < kBitmapInfoSize)
        Fail(at + 80, "video strf size " + N(formatSize) + ", expected 40 or more");
      if (b_.U32(format) != formatSize)
        Fail(format,
             "video biSize " + N(b_.U32(format)) + " differs from the strf size " + N(formatSize));
      s.video = true;
      s.fixedFrames = b_.U32(format + 20) != 0;
      if (RawVideo(b_.U32(format + 16))) s.imageSize = b_.U32(format + 20);
      s.width = static_cast<int32_t>(b_.U32(format + 4));
      s.height = static_cast<int32_t>(b_.U32(format + 8));
      if (b_.U32(strh + 4) != b_.U32(format + 16))
        Fail(strh + 4, "strh fccHandler " + Q(b_.Code(strh + 4)) +
                           " differs from the format's biCompression " + Q(b_.Code(format + 16)));
      if (s.scale == 0 || s.rate == 0)
        Fail(strh + 20, "video rate " + N(s.rate) + "/" + N(s.scale) + " is no frame rate");
    } else if (type == "auds") {
      if (formatSize < kWaveFormatSize)
        Fail(at + 80, "audio strf size " + N(formatSize) + ", expected at least 18");
      uint16_t tag = b_.U16(format);
      uint16_t channels = b_.U16(format + 2);
      uint16_t blockAlign = b_.U16(format + 12);
      uint16_t bits = b_.U16(format + 14);
      uint16_t cbSize = b_.U16(format + 16);
      const uint32_t avgBytes = b_.U32(format + 8), sampleSize = b_.U32(strh + 44);
      s.sampleRate = b_.U32(format + 4);
      s.frameBits = static_cast<uint32_t>(channels) * bits;
      s.blockAlign = blockAlign;
      if (formatSize != kWaveFormatSize + static_cast<uint32_t>(cbSize))
        Fail(at + 80,
             "audio strf size " + N(formatSize) + " differs from 18 + cbSize " + N(cbSize));
      if (channels == 0 || s.sampleRate == 0 || blockAlign == 0)
        Fail(format + 2, "audio format with zero channels, rate or block alignment");
      // PCM counts sample frames; other tags blocks at nAvgBytesPerSec, or
      // (dwSampleSize 0) frames of dwScale samples each.
      const bool pcm = (tag == kFormatPcm || tag == kFormatExtensible) && bits != 0;
      s.timing = sampleSize == 0 ? Timing::kFrames : pcm ? Timing::kPcm : Timing::kBlocks;
      const uint32_t scale = s.timing == Timing::kFrames ? s.scale : blockAlign;
      const uint32_t rate = s.timing == Timing::kPcm      ? blockAlign * s.sampleRate
                            : s.timing == Timing::kBlocks ? avgBytes
                                                          : s.sampleRate;
      if (s.scale != scale || s.scale == 0 || s.rate != rate || s.rate == 0 ||
          (s.timing != Timing::kFrames && sampleSize != blockAlign))
        Fail(strh + 20, "audio strh dwScale " + N(s.scale) + ", dwRate " + N(s.rate) +
                            ", dwSampleSize " + N(sampleSize) + " do not match nBlockAlign " +
                            N(blockAlign) + ", nSamplesPerSec " + N(s.sampleRate) +
                            " and nAvgBytesPerSec " + N(avgBytes) + " of format tag " + N(tag));
    } else {
      Fail(strh, "strh fccType " + Q(type) + ", expected \"vids\" or \"auds\"");
    }

    const std::string id = ChunkIdOf(i, s.video);
    s.chunkId = ByteView(reinterpret_cast<const uint8_t*>(id.data()), 4).U32(0);

    uint64_t next = format + PaddedSize(formatSize);
    if (listEnd - next >= kIndxAreaSize && b_.Is(next, "indx")) {
      s.indxOffset = next;
      if (s.video && b_.U8(next + 16 + 3) == 'c') s.compressed = s.typeKnown = true;
      if (b_.U32(s.indxOffset + 4) != kIndxAreaSize - 8)
        Fail(s.indxOffset, "expected the \"indx\" chunk of 16376 bytes in stream list " + N(i));
      next += kIndxAreaSize;
    }
    // The stream's name and the video properties, when the host gave them.
    if (listEnd - next >= 8 && b_.Is(next, "strn")) next = ReadText(next, listEnd, "strn");
    if (s.video && listEnd - next >= 8 && b_.Is(next, "vprp")) {
      const uint32_t size = b_.U32(next + 4);
      const uint32_t fields = size >= 36 ? b_.U32(next + 8 + 32) : 0;
      if ((fields != 1 && fields != 2) || size != 36 + 32 * fields || next + 8 + size > listEnd)
        Fail(next + 4, "vprp size " + N(size) + " with " + N(fields) +
                           " field(s); expected 68 for one field or 100 for two");
      next += 8 + size;
    }
    if (next != listEnd)
      Fail(next, "stream list " + N(i) + " holds " + N(listEnd - next) +
                     " bytes after its strf that are none of the 16384-byte indx area, "
                     "\"strn\" and \"vprp\"");
    streams_.push_back(s);
    return listEnd;
  }

  // A text chunk ("strn", or a tag of the INFO list) at `at` inside a list
  // ending at end: NUL-terminated, a zero pad byte when its size is odd.
  // Returns where the next chunk begins.
  uint64_t ReadText(uint64_t at, uint64_t end, const std::string& what) {
    const uint32_t size = b_.U32(at + 4);
    const uint64_t next = at + 8 + size + (size & 1);
    if (size == 0 || next > end)
      Fail(at + 4, what + " size " + N(size) + " runs past its list or holds no NUL");
    if (b_.U8(at + 8 + size - 1) != 0) Fail(at + 8 + size - 1, what + " text is not NUL-terminated");
    if ((size & 1) && b_.U8(at + 8 + size) != 0) Fail(at + 8 + size, what + " pad byte is not 0");
    return next;
  }

  // The "INFO" list that may follow "hdrl"; returns where the headers end.
  uint64_t ReadInfoList(uint64_t at) {
    if (!b_.Has(at, 12) || !b_.Is(at, "LIST") || !b_.Is(at + 8, "INFO")) return at;
    const uint64_t end = at + 8 + b_.U32(at + 4);
    if (end > segments_[0].end) Fail(at + 4, "INFO list runs past the first RIFF segment");
    for (uint64_t q = at + 12; q < end;) {
      if (end - q < 8) Fail(q, "INFO list ends inside a chunk header");
      std::string tag = b_.Code(q);
      for (char c : tag)
        if (c < 0x20 || c > 0x7E) Fail(q, "INFO tag " + Q(tag) + " is not four printable characters");
      q = ReadText(q, end, "INFO " + tag);
    }
    return end;
  }

  void CheckMainHeader() {
    const uint64_t avih = kAvihOffset + 8;
    const Stream& first = streams_[0];
    bool video = first.video;
    const uint64_t rounded = video ? (1000000ull * first.scale + first.rate / 2) / first.rate : 0;
    uint32_t usPerFrame =
        !video ? 1000 : static_cast<uint32_t>(std::min<uint64_t>(rounded, 0xFFFFFFFFu));
    if (b_.U32(avih) != usPerFrame)
      Fail(avih, "avih dwMicroSecPerFrame " + N(b_.U32(avih)) + ", expected " + N(usPerFrame));
    uint32_t suggested = 0;
    for (const Stream& s : streams_) suggested = std::max(suggested, s.suggestedBufferSize);
    if (b_.U32(avih + 28) != suggested)
      Fail(avih + 28, "avih dwSuggestedBufferSize " + N(b_.U32(avih + 28)) +
                          ", the largest strh dwSuggestedBufferSize is " + N(suggested));
    if (static_cast<int32_t>(b_.U32(avih + 32)) != first.width ||
        static_cast<int32_t>(b_.U32(avih + 36)) != first.height)
      Fail(avih + 32, "avih frame size differs from the video format's");
  }

  void ReadSegment(size_t index) {
    Segment& seg = segments_[index];
    seg.count.assign(StreamCount(), 0);
    seg.bytes.assign(StreamCount(), 0);
    seg.chunkFrames.assign(StreamCount(), 0);
    const uint64_t headerEnd = index == 0 ? ReadInfoList(hdrlEnd_) : seg.start + 12;
    const uint64_t expected = DataOffsetFor(headerEnd);
    const std::string name = "segment " + N(index);
    if (!b_.Has(headerEnd, 8) || !b_.Is(headerEnd, "JUNK"))
      Fail(headerEnd, name + ": expected the \"JUNK\" filler behind the headers, found " +
                          Q(b_.Code(headerEnd)));
    uint32_t junkSize = b_.U32(headerEnd + 4);
    uint64_t data = headerEnd + 8 + junkSize + 12;
    if (data % kDataAlignment != 0)
      Fail(headerEnd + 4, name + ": JUNK size " + N(junkSize) + " puts the first chunk at " +
                              N(data) + ", not a multiple of 2048");
    if (data != expected)
      Fail(headerEnd + 4, name + ": JUNK size " + N(junkSize) + " puts the first chunk at " +
                              N(data) + "; expected " + N(expected) +
                              ", the first multiple of 2048 at least 20 bytes past " +
                              N(headerEnd));
    if (data > seg.end)
      Fail(headerEnd + 4, name + ": the filler runs past the RIFF segment end " + N(seg.end));
    seg.dataOffset = data;
    if (!b_.Is(data - 12, "LIST") || !b_.Is(data - 4, "movi"))
      Fail(data - 12, name + ": expected the \"movi\" list header");
    uint32_t moviSize = b_.U32(data - 8);
    seg.moviEnd = data - 4 + static_cast<uint64_t>(moviSize);
    if (moviSize < 4 || seg.moviEnd > seg.end)
      Fail(data - 8, name + ": movi size " + N(moviSize) + " ends the list at " + N(seg.moviEnd) +
                         ", past the RIFF segment end " + N(seg.end));

    // What follows the list is known before its chunks are read: a wrong
    // movi size is reported as such, not as a strange chunk.
    if (index == 0 && !b_.Is(seg.moviEnd, "idx1"))
      Fail(data - 8, name + ": movi size " + N(moviSize) + " ends the list at " + N(seg.moviEnd) +
                         ", where no \"idx1\" follows");
    if (index != 0 && seg.moviEnd != seg.end)
      Fail(data - 8, name + ": movi size " + N(moviSize) + " ends the list at " + N(seg.moviEnd) +
                         ", not at the AVIX segment end " + N(seg.end));

    uint64_t end = ReadSampleChunks(seg, name);
    if (openDml_) end = ReadStandardIndexes(seg, end, name);
    if (end != seg.moviEnd)
      Fail(end, name + ": " + N(seg.moviEnd - end) + " bytes left in the movi list");

    if (index == 0) ReadLegacyIndex(seg);
  }

  // Walks the sample chunks from D; returns the offset past the last one.
  uint64_t ReadSampleChunks(Segment& seg, const std::string& name) {
    uint64_t at = seg.dataOffset;
    while (at < seg.moviEnd) {
      if (at + 8 > seg.moviEnd)
        Fail(at, name + ": a chunk header runs past the movi list end " + N(seg.moviEnd));
      if (openDml_ && b_.U8(at) == 'i' && b_.U8(at + 1) == 'x') break;
      int stream = StreamOfChunkId(b_.U32(at));
      if (stream < 0)
        Fail(at, name + ": " + Q(b_.Code(at)) + " is no sample chunk id of this file's " +
                     N(StreamCount()) + " stream(s)");
      uint32_t size = b_.U32(at + 4);
      Stream& st = streams_[stream];
      if (st.video) {
        const bool dc = b_.U8(at + 3) == 'c';
        if (size == 0 && !dc)
          Fail(at, name + ": the empty chunk (a dropped frame) " + Q(b_.Code(at)) +
                       " is not of type \"dc\"");
        if (size != 0 && !st.typeKnown) st.compressed = dc, st.typeKnown = true;
        if (size != 0 && dc != st.compressed)
          Fail(at, name + ": video chunk " + Q(b_.Code(at)) + " among chunks of type " +
                       Q(st.compressed ? "dc" : "db"));
      }
      if (at + 8 + PaddedSize(size) > seg.moviEnd)
        Fail(at + 4, name + ": chunk " + Q(b_.Code(at)) + " of " + N(size) +
                         " bytes runs past the movi list end " + N(seg.moviEnd));
      if ((size & 1) && b_.U8(at + 8 + size) != 0)
        Fail(at + 8 + size, name + ": pad byte after chunk " + Q(b_.Code(at)) + " is not 0");
      if (chunkSizes_) CheckChunkSize(streams_[stream], at, size, name);
      ++seg.chunkCount;
      ++seg.count[stream];
      seg.bytes[stream] += size;
      if (!streams_[stream].video) seg.chunkFrames[stream] += Units(streams_[stream], size, 1);
      at = NextChunk(at, size);
    }
    seg.samplesEnd = at;
    if (seg.chunkCount == 0) Fail(seg.dataOffset, name + ": no sample chunk in the segment");
    return at;
  }

  // Pictures as they are: BI_RGB, BI_BITFIELDS and the common YUV codes.
  static bool RawVideo(uint32_t compression) {
    static const char* const kRaw[] = {"YUY2", "YUYV", "UYVY", "YVYU", "HDYC", "2vuy",
                                       "YV12", "I420", "IYUV", "NV12", "NV21", "YV16",
                                       "Y800", "GREY", "Y41P", "v210"};
    if (compression == 0 || compression == 3) return true;
    for (const char* code : kRaw)
      if (ByteView(reinterpret_cast<const uint8_t*>(code), 4).U32(0) == compression) return true;
    return false;
  }

  // A frame of a raw video format is the declared image (or empty: a
  // dropped frame); a constant-rate audio chunk holds whole blocks. Readers
  // refuse the rest, or play the stream out of step.
  void CheckChunkSize(const Stream& st, uint64_t at, uint32_t size, const std::string& name) const {
    if (st.video && st.imageSize != 0 && size != 0 && size != st.imageSize)
      Fail(at + 4, name + ": a frame of " + N(size) + " bytes where biSizeImage declares " +
                       N(st.imageSize));
    if (!st.video && st.timing != Timing::kFrames && size % st.blockAlign != 0)
      Fail(at + 4, name + ": an audio chunk of " + N(size) + " bytes, not whole blocks of " +
                       N(st.blockAlign));
  }

  // The chunk after the one at `at`: odd data is followed by a pad byte
  // that its size does not count.
  static uint64_t PaddedSize(uint32_t size) { return static_cast<uint64_t>(size) + (size & 1); }
  // A chunk at 2048 with 5 data bytes takes 8 + 5 + 1, so the next one starts at 2062.
  uint64_t NextChunk(uint64_t at, uint32_t size) const { return at + 8 + PaddedSize(size); }

  // Calls f(stream, data offset, size) for each sample chunk of the segment,
  // in file order, as ReadSampleChunks found them.
  template <typename F>
  void ForEachChunk(const Segment& seg, F f) const {
    for (uint64_t at = seg.dataOffset; at < seg.samplesEnd;) {
      const uint32_t size = b_.U32(at + 4);
      // The cast is sound only because ReadSampleChunks has already rejected any id for which
      // StreamOfChunkId returns -1.
      f(static_cast<uint32_t>(StreamOfChunkId(b_.U32(at))), at + 8, size);
      at = NextChunk(at, size);
    }
  }

  // The stream index of a sample chunk id (as read, little-endian), -1 when
  // the id names none of the file's streams.
  int StreamOfChunkId(uint32_t id) const {
    uint32_t tens = (id & 0xFF) - '0', ones = ((id >> 8) & 0xFF) - '0';
    if (tens > 9 || ones > 9) return -1;
    uint32_t stream = tens * 10 + ones;
    if (stream >= StreamCount()) return -1;
    // A video chunk is "db" or "dc"; ReadSampleChunks checks which.
    const uint32_t dc = (streams_[stream].chunkId & 0x00FFFFFFu) | uint32_t('c') << 24;
    if (streams_[stream].chunkId != id && !(streams_[stream].video && id == dc)) return -1;
    return static_cast<int>(stream);
  }

  static std::string ChunkIdOf(uint32_t stream, bool video) {
    return TwoDigits(stream) + (video ? "db" : "wb");
  }
  std::string ChunkId(uint32_t stream) const {
    const Stream& st = streams_[stream];
    return st.video && st.compressed ? TwoDigits(stream) + "dc" : ChunkIdOf(stream, st.video);
  }

  uint64_t ReadStandardIndexes(Segment& seg, uint64_t at, const std::string& name) {
    seg.ixOffset.assign(StreamCount(), 0);
    seg.ixSize.assign(StreamCount(), 0);
    for (uint32_t s = 0; s < StreamCount(); ++s) {
      std::string fcc = "ix" + TwoDigits(s);
      std::string what = name + ": " + fcc;
      if (at + 32 > seg.moviEnd || !b_.Is(at, fcc.c_str()))
        Fail(at, name + ": expected the standard index " + Q(fcc) + ", found " + Q(b_.Code(at)));
      const uint32_t n = seg.count[s];
      if (b_.U16(at + 8) != 2 || b_.U8(at + 10) != 0 || b_.U8(at + 11) != 1)
        Fail(at + 8, what + " is not an index of chunks with 2 longs per entry");
      if (b_.U32(at + 12) != n)
        Fail(at + 12, what + " nEntriesInUse " + N(b_.U32(at + 12)) + ", the segment holds " +
                          N(n) + " chunk(s) of stream " + N(s));
      uint64_t chunkSize = 32 + 8 * static_cast<uint64_t>(n);
      if (b_.U32(at + 4) != chunkSize - 8)
        Fail(at + 4, what + " size " + N(b_.U32(at + 4)) + ", expected " + N(chunkSize - 8));
      if (at + chunkSize > seg.moviEnd)
        Fail(at, what + " runs past the movi list end " + N(seg.moviEnd));
      if (b_.Code(at + 16) != ChunkId(s))
        Fail(at + 16, what + " dwChunkId " + Q(b_.Code(at + 16)) + ", expected " + Q(ChunkId(s)));
      if (b_.U64(at + 20) != seg.start)
        Fail(at + 20, what + " qwBaseOffset " + N(b_.U64(at + 20)) +
                          ", expected the segment start " + N(seg.start));
      if (b_.U32(at + 28) != 0) Fail(at + 28, what + " dwReserved is not 0");
      seg.ixOffset[s] = at;
      seg.ixSize[s] = static_cast<uint32_t>(chunkSize);
      at += chunkSize;
    }
    std::vector<uint32_t> j(StreamCount(), 0);
    ForEachChunk(seg, [&](uint32_t s, uint64_t dataOffset, uint32_t chunkSize) {
      const uint64_t entry = seg.ixOffset[s] + 32 + 8ull * j[s];
      const std::string what = name + ": ix" + TwoDigits(s);
      uint64_t offset = seg.start + b_.U32(entry);
      uint32_t size = b_.U32(entry + 4);
      if (offset != dataOffset)
        Fail(entry, what + " entry " + N(j[s]) + " points at " + N(offset) + "; chunk " + N(j[s]) +
                        " of stream " + N(s) + " has its data at " + N(dataOffset));
      if ((size & 0x7FFFFFFFu) != chunkSize)
        Fail(entry + 4,
             what + " entry " + N(j[s]) + " size " + N(size) + ", the chunk holds " + N(chunkSize));
      if (const char* wrong = KeyProblem(s, chunkSize, (size & 0x80000000u) == 0))
        Fail(entry + 4, what + " entry " + N(j[s]) + " size " + N(size) + wrong);
      ++j[s];
    });
    return at;
  }

  void ReadLegacyIndex(const Segment& seg) {
    const uint64_t at = seg.moviEnd;
    const uint64_t n = seg.chunkCount;
    uint32_t size = b_.U32(at + 4);
    if (size != 16 * n)
      Fail(at + 4, "idx1 size " + N(size) + ", expected 16 x " + N(n) + " chunks");
    if (at + 8 + size != seg.end)
      Fail(at + 4, "idx1 ends at " + N(at + 8 + size) + ", the RIFF segment at " + N(seg.end));
    // AVI 1.0 counts from the "movi" code; the first OpenDML segment from
    // there too, or (the C++ interface's files) from 0, as its first record
    // shows.
    const bool absolute = openDml_ && n > 0 && b_.U32(at + 16) == seg.dataOffset;
    const uint64_t base = absolute ? 0 : seg.dataOffset - 4;
    uint64_t j = 0;
    std::vector<uint32_t> k(StreamCount(), 0);  // standard index entries passed, OpenDML
    ForEachChunk(seg, [&](uint32_t stream, uint64_t dataOffset, uint32_t chunkSize) {
      const ChunkRef chunk{static_cast<uint8_t>(stream), dataOffset, chunkSize};
      const uint64_t record = at + 8 + 16 * j++;
      const uint32_t flags = b_.U32(record + 4);
      const bool key = flags == kKeyFrameFlag;
      if (b_.U32(record) == b_.U32(dataOffset - 8) && (key || flags == 0) &&
          b_.U32(record + 8) == static_cast<uint32_t>(chunk.dataOffset - 8 - base) &&
          b_.U32(record + 12) == chunk.size) {
        if (const char* wrong = KeyProblem(stream, chunkSize, key))
          Fail(record + 4, "idx1 record " + N(j - 1) + " dwFlags " + N(flags) + wrong);
        // The same chunk is key in both indexes or in neither.
        if (!openDml_) return;
        const uint64_t entry = seg.ixOffset[stream] + 32 + 8ull * k[stream]++;
        if (((b_.U32(entry + 4) & 0x80000000u) == 0) != key)
          Fail(record + 4, "idx1 record " + N(j - 1) + " dwFlags " + N(flags) + " marks chunk " +
                               N(j - 1) + (key ? " a key frame" : " no key frame") + "; ix" +
                               TwoDigits(stream) + " entry " + N(k[stream] - 1) + " at " +
                               N(entry) + " says " + (key ? "it is not" : "it is"));
        return;
      }
      const std::string what = "idx1 record " + N(j - 1);
      if (b_.Code(record) != b_.Code(dataOffset - 8))
        Fail(record, what + " ckid " + Q(b_.Code(record)) + ", chunk " + N(j - 1) + " is " +
                         Q(b_.Code(dataOffset - 8)));
      if (!key && flags != 0)
        Fail(record + 4, what + " dwFlags " + N(flags) + ", expected 0x10 or 0");
      uint32_t expected = static_cast<uint32_t>(chunk.dataOffset - 8 - base);
      if (b_.U32(record + 8) != expected)
        Fail(record + 8, what + " offset " + N(b_.U32(record + 8)) + " does not point at chunk " +
                             N(j - 1) + " (expected " + N(expected) + ")");
      if (b_.U32(record + 12) != chunk.size)
        Fail(record + 12,
             what + " length " + N(b_.U32(record + 12)) + ", the chunk holds " + N(chunk.size));
    });
  }

  // What the audio stream st counts in `bytes` of `chunks` chunks.
  static uint64_t Units(const Stream& st, uint64_t bytes, uint64_t chunks) {
    switch (st.timing) {
      case Timing::kPcm:
        return bytes * 8 / st.frameBits;
      case Timing::kBlocks:
        return bytes / st.blockAlign;
      case Timing::kFrames:
        break;
    }
    return chunks;
  }

  // Why chunk of `size` bytes of stream s may not be (or not be) a key
  // frame; null when it may. Dropped frames are empty and never key; audio
  // and frames of a fixed size are always key.
  const char* KeyProblem(uint32_t s, uint32_t size, bool key) {
    const Stream& st = streams_[s];
    if (st.video && size != 0 && !key) videoDelta_ = true;
    if (size == 0) return key ? " marks an empty chunk (a dropped frame) as a key frame" : nullptr;
    if (key) return nullptr;
    if (!st.video) return " marks a key frame as not one: audio chunks are key frames";
    if (st.fixedFrames)
      return " marks a key frame as not one: frames of a fixed biSizeImage are key frames";
    return nullptr;
  }

  // Duration of stream s in segment g: chunks for video, the stream's units
  // for audio.
  uint64_t Duration(const Segment& g, uint32_t s) const {
    const Stream& st = streams_[s];
    return st.video ? g.count[s] : Units(st, g.bytes[s], g.count[s]);
  }

  // Compares each stream's indx with what ReadStandardIndexes recorded, one record per segment in
  // file order. It runs only for OpenDML files, as ixOffset and ixSize stay empty otherwise.
  void CheckSuperIndexes() {
    for (uint32_t s = 0; s < StreamCount(); ++s) {
      const uint64_t at = streams_[s].indxOffset;
      const std::string what = "indx of stream " + N(s);
      if (b_.U16(at + 8) != 4 || b_.U8(at + 10) != 0 || b_.U8(at + 11) != 0)
        Fail(at + 8, what + " is not an index of indexes with 4 longs per entry");
      if (b_.U32(at + 12) != segments_.size())
        Fail(at + 12, what + " nEntriesInUse " + N(b_.U32(at + 12)) + ", the file has " +
                          N(segments_.size()) + " segment(s)");
      if (b_.Code(at + 16) != ChunkId(s))
        Fail(at + 16, what + " dwChunkId " + Q(b_.Code(at + 16)) + ", expected " + Q(ChunkId(s)));
      if (b_.U32(at + 20) != 0 || b_.U32(at + 24) != 0 || b_.U32(at + 28) != 0)
        Fail(at + 20, what + " dwReserved is not 0");
      uint64_t record = at + 32;
      // A record is 16 bytes: the absolute 64-bit offset of the ix chunk, its size including the
      // 8-byte chunk header, and the duration.
      for (size_t j = 0; j < segments_.size(); ++j, record += 16) {
        const Segment& g = segments_[j];
        const std::string rec = what + " record " + N(j);
        if (b_.U64(record) != g.ixOffset[s])
          Fail(record, rec + " offset " + N(b_.U64(record)) + ", the segment's \"ix" +
                           TwoDigits(s) + "\" is at " + N(g.ixOffset[s]));
        if (b_.U32(record + 8) != g.ixSize[s])
          Fail(record + 8,
               rec + " size " + N(b_.U32(record + 8)) + ", the chunk takes " + N(g.ixSize[s]));
        if (b_.U32(record + 12) != Duration(g, s))
          Fail(record + 12, rec + " duration " + N(b_.U32(record + 12)) + ", the segment holds " +
                                N(Duration(g, s)) +
                                (streams_[s].video ? " frame(s)" : " sample frame(s)"));
      }
    }
  }

  // Stream length as the indexes give it: frames for video; sample frames for
  // audio, truncated per chunk in AVI 1.0 and per segment in OpenDML.
  uint64_t IndexedLength(uint32_t s) const {
    uint64_t length = 0;
    if (openDml_ || streams_[s].video) {
      for (const Segment& g : segments_) length += Duration(g, s);
      return length;
    }
    // Reached only for audio in AVI 1.0, which has a single segment because ReadHeaderList refuses
    // a second one without the odml list.
    for (const Segment& g : segments_) length += g.chunkFrames[s];
    return length;
  }

  void CheckLengths() {
    for (uint32_t s = 0; s < StreamCount(); ++s) {
      uint64_t length = IndexedLength(s);
      if (streams_[s].length != length)
        Fail(streams_[s].strhOffset + 8 + 32, "strh dwLength of stream " + N(s) + " is " +
                                                  N(streams_[s].length) + ", the indexes give " +
                                                  N(length));
    }
    const Stream& first = streams_[0];
    // Without video, stream 0's length in milliseconds: units of dwScale
    // over dwRate a second.
    const uint64_t units = static_cast<uint64_t>(first.length) * first.scale;
    const uint64_t seconds = units / first.rate;
    const uint64_t ms = seconds <= UINT64_MAX / 1000
                            ? seconds * 1000 + units % first.rate * 1000 / first.rate
                            : UINT64_MAX;
    uint32_t total =
        first.video ? first.length : static_cast<uint32_t>(std::min<uint64_t>(ms, 0xFFFFFFFFu));
    const uint64_t avihTotal = kAvihOffset + 8 + 16;
    if (b_.U32(avihTotal) != total)
      Fail(avihTotal, "avih dwTotalFrames " + N(b_.U32(avihTotal)) + ", expected " + N(total) +
                          (first.video ? " (the video frames)" : " (stream 0 in milliseconds)"));
    if (openDml_ && b_.U32(dmlhOffset_ + 8) != first.length)
      Fail(dmlhOffset_ + 8, "dmlh dwTotalFrames " + N(b_.U32(dmlhOffset_ + 8)) +
                                ", stream 0 holds " + N(first.length));
  }

  const ByteView& b_;
  const bool chunkSizes_;
  std::vector<Segment> segments_;
  std::vector<Stream> streams_;
  uint64_t hdrlEnd_ = 0;
  uint64_t dmlhOffset_ = 0;
  bool openDml_ = false;
  bool videoDelta_ = false;  // a non-empty video chunk that is no key frame
};

}  // namespace

void CheckLayout(const ByteView& b, const Options& options, Report*) {
  Checker(b, options.chunkSizes).Run();
}

}  // namespace avicheck
