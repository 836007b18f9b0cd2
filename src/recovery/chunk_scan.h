// The walk of an unclosed capture: each segment's chunks from its data
// offset on, while each chunk's id names a stream of the file and its data
// lies whole in the file; then the next segment where the last one's index
// chunks end, if its headers are there.
//
// A segment a checkpoint finished (the header list's super index has its
// records) is taken from its standard indexes as it is: they say where its
// chunks are, whatever damage lies among them. A segment that is walked is
// walked by the read layer's one chunk walk (read/movi_scan) under
// recovery's rules: bytes that are no chunk header of the writer's (a lost
// page, a bad sector), and a chunk whose size runs past the end of the file
// while whole chunks follow it, are stepped over to the next chunk header
// that is followed by another; index chunks, the next segment's headers and
// zeros with no chunk behind them end the data, and a chunk cut short with
// nothing whole behind it is the tail a kill tore.
//
// Key frames: a segment whose standard indexes a checkpoint wrote keeps the
// flags they give. Those of a segment without (the last one, or an AVI 1.0
// file) are not on disk: empty chunks (dropped frames) are not key frames,
// H.264, HEVC and MPEG-4 Part 2 chunks are key frames when they hold an
// IDR, IRAP picture or I-VOP (the shared rules of src/read), every other
// chunk is one.
#ifndef ORVELLA_RECOVERY_CHUNK_SCAN_H
#define ORVELLA_RECOVERY_CHUNK_SCAN_H

#include <stdint.h>

#include <vector>

#include "../base/avi_format.h"
#include "../format/stream_description.h"
#include "../platform/os.h"
#include "../read/key_frames.h"

namespace orvella {

// What the walk finds, in file order.
class ScanSink {
 public:
  virtual ~ScanSink() {}
  // A whole chunk with its IndexEntry flags; false stops the walk.
  virtual bool Chunk(uint64_t position, uint32_t size, uint8_t stream, uint32_t flags) = 0;
  // The next segment's headers at start; false stops the walk.
  virtual bool Segment(uint64_t start) = 0;
};

// The super index of each stream as the header list on disk has it (the
// "indx" chunk, header included), for the segments a checkpoint finished.
struct FinishedIndexes {
  const uint8_t* indx[kMaxStreams] = {};
  uint32_t bytes[kMaxStreams] = {};  // readable from indx[s]
};

// Eight bytes a repair puts back where damage took them: the header of a
// chunk a finished segment's index describes, or a filler ("JUNK") header
// over a run of damaged bytes, so that readers walking the chunks keep
// their place.
struct HeaderMend {
  uint64_t position;
  uint8_t bytes[8];
};

struct ScanResult {
  uint32_t segments = 0;      // segments holding at least one chunk
  uint64_t chunksEnd = 0;     // just past the last whole chunk
  uint64_t end = 0;           // where the repaired file ends
  uint64_t partialBytes = 0;  // of a chunk whose header or data is cut short
  uint64_t skippedBytes = 0;  // damaged bytes stepped over among the data
  uint64_t firstSkipped = 0;  // where the first such run starts
  uint32_t indexedSegments = 0;  // taken from a checkpoint's indexes
  std::vector<HeaderMend> mends;
  // Past the kept data: the first whole sample chunk a repair would cut
  // off (0: none, only a torn tail, index chunks and zeros).
  uint64_t samplesPastEnd = 0;
  bool readFailed = false;
  bool stopped = false;  // the sink refused
};

// The key-frame rules of a capture's video: its FourCCs, and the NAL unit
// length size an avcC or hvcC record after the BITMAPINFOHEADER gives.
read::KeyFrameRules VideoKeyRules(const VideoDescription& video);

// Recovery's policy over them: a chunk the rules cannot read stays a key
// frame, as the writer marks every chunk it is told nothing of.
inline bool RecoveryTakesAsKey(const read::KeyFrameRules& rules, const uint8_t* head, size_t n) {
  return !rules.readsBitstream() || rules.Judge(head, n) != read::KeyVerdict::kDelta;
}

// finished: null for an AVI 1.0 file.
ScanResult ScanChunks(os::FileHandle file, uint64_t fileSize, const StreamDescription& d,
                      const FinishedIndexes* finished, ScanSink& sink);

}  // namespace orvella

#endif
