// What a capture of this library looks like on disk before Close: the room
// for the headers still zeros, or (once the structure is written at open)
// the header list of ours with the RIFF and "movi" sizes not yet known, in
// the first segment or in the segment that was being written.
#include "avi_layout.h"
#include "check_rules.h"
#include "read/chunk_ids.h"
#include "read/riff_walk.h"

namespace avicheck {

namespace {

[[noreturn]] void NotClosed(uint64_t at, const std::string& what) {
  throw Unclosed{at, "at offset " + N(at) + ": " + what + ": a capture that was never closed"};
}

// The "movi" list of the segment whose headers end at headerEnd, in our
// layout: behind a "JUNK" filler, its data on a 2048-byte boundary. 0 when
// it is not there.
uint64_t OurMovi(const ByteView& b, uint64_t headerEnd) {
  const uint64_t movi = DataOffsetFor(headerEnd) - 12;
  return b.Is(headerEnd, "JUNK") && b.Is(movi, "LIST") && b.Is(movi + 8, "movi") ? movi : 0;
}

// Any writer's capture cut off before its sizes were set: sample chunks
// behind the last RIFF segment its sizes describe (a writer that sets them
// only at the end, killed, leaves them covering its headers alone).
void DetectDataPastRiff(const ByteView& b) {
  ViewSource source(b);
  orvella::read::RiffWalk walk(source);
  orvella::read::RiffSegment segment;
  while (walk.Next(&segment)) {
  }
  const uint64_t pos = walk.at();
  if (pos == 0 || walk.stop() != orvella::read::RiffStop::kNotRiff) return;
  // A writer that left out the pad byte of an odd last size.
  for (uint64_t at : {pos, pos + 1}) {
    uint8_t id[4];
    if (!b.Get(at, id, 4) || orvella::read::SampleStream(id) < 0 || !b.Has(at, 8)) continue;
    NotClosed(at, N(b.size() - pos) + " byte(s) of chunks (the first " + b.Code(at) +
                      ") lie past what the RIFF sizes cover");
  }
}

}  // namespace

void DetectUnclosed(const ByteView& b) {
  uint8_t head[12];
  if (b.Get(0, head, 12)) {
    bool zeros = true;
    for (uint8_t c : head) zeros = zeros && c == 0;
    if (zeros) NotClosed(0, "the file starts with zeros where the headers go");
  }
  if (!b.Is(0, "RIFF") || !b.Is(8, "AVI ") || !b.Is(12, "LIST") || !b.Is(20, "hdrl")) return;
  DetectDataPastRiff(b);
  uint64_t headerEnd = 20 + static_cast<uint64_t>(b.U32(16));
  // The INFO list, when there is one, stands between the headers and the filler.
  if (b.Is(headerEnd, "LIST") && b.Is(headerEnd + 8, "INFO"))
    headerEnd += 8 + static_cast<uint64_t>(b.U32(headerEnd + 4));
  const uint64_t movi = OurMovi(b, headerEnd);
  if (movi == 0) return;
  if (b.U32(4) == 0) NotClosed(4, "segment 0: RIFF size 0");
  if (b.U32(movi + 4) == 0) NotClosed(movi + 4, "segment 0: movi size 0");
  // While it runs, a capture keeps its sizes up to its data: its RIFF
  // ends with the movi list; the "idx1" behind it, and the super index
  // records, come later.
  const uint64_t moviEnd = movi + 8 + static_cast<uint64_t>(b.U32(movi + 4));
  if (8 + static_cast<uint64_t>(b.U32(4)) == moviEnd &&
      (b.Has(moviEnd, 8) ? !b.Is(moviEnd, "idx1") : moviEnd == b.size()))
    NotClosed(moviEnd, "segment 0: no \"idx1\" behind the movi list");
  // Stream 0's list: strh, then strf, then (OpenDML) the indx area.
  uint64_t superIndex = 0;
  const uint64_t strf = 12 + 12 + 64 + 12 + 64;
  if (b.Is(88, "LIST") && b.Is(100, "strh") && b.Is(strf, "strf")) {
    const uint64_t indx = strf + 8 + b.U32(strf + 4) + (b.U32(strf + 4) & 1);
    if (b.Has(indx, 16) && b.Is(indx, "JUNK") && b.U32(indx + 4) == 16376)
      NotClosed(indx, "the super index room holds no record yet");
    if (b.Has(indx, 16) && b.Is(indx, "indx")) superIndex = indx;
  }
  uint64_t pos = 8 + static_cast<uint64_t>(b.U32(4));
  uint32_t segments = 1;
  uint64_t lastMovi = movi;
  for (uint32_t index = 1; b.Has(pos, 12) && b.Is(pos, "RIFF") && b.Is(pos + 8, "AVIX"); ++index) {
    const std::string name = "segment " + N(index);
    if (b.U32(pos + 4) == 0) NotClosed(pos + 4, name + ": RIFF size 0");
    const uint64_t segmentMovi = OurMovi(b, pos + 12);
    lastMovi = segmentMovi;
    if (segmentMovi != 0 && b.U32(segmentMovi + 4) == 0)
      NotClosed(segmentMovi + 4, name + ": movi size 0");
    pos += 8 + static_cast<uint64_t>(b.U32(pos + 4));
    ++segments;
  }
  // The segment being written when it stopped: ours, with data, and no
  // record yet where the super index would list it.
  const uint32_t listed = b.U32(superIndex + 12);
  if (superIndex != 0 && listed < segments && lastMovi != 0 && b.U32(lastMovi + 4) > 4 &&
      b.U64(superIndex + 32 + 16ull * listed) == 0 && b.U32(superIndex + 40 + 16ull * listed) == 0)
    NotClosed(superIndex + 12, "the super index lists " + N(listed) + " of " + N(segments) +
                                   " segments");
}

}  // namespace avicheck
