// What a repair writes, worked out before a byte is written: where each
// new index chunk goes, and which header fields, sizes and super index
// records change. In place the data never moves: the new index chunks go
// behind the last whole chunk of the last segment.
#ifndef ORVELLA_TOOLS_AVIREPAIR_INDEX_PLAN_H
#define ORVELLA_TOOLS_AVIREPAIR_INDEX_PLAN_H

#include <stdint.h>

#include <string>
#include <vector>

#include "avi_header.h"
#include "chunk_scan.h"
#include "index_check.h"
#include "read_window.h"

namespace avirepair {

struct Patch {
  uint64_t at;
  std::vector<uint8_t> bytes;
};

struct StreamTotals {
  uint64_t chunks = 0;
  uint64_t bytes = 0;
  uint64_t keyFrames = 0;
  uint32_t length = 0;  // dwLength from the chunks: samples, or chunks when dwSampleSize is 0
  char code[2] = {0, 0};
};

struct IndexPlan {
  bool openDml = false;
  std::vector<StreamTotals> totals;
  // Header fields, list sizes and super indexes that differ from the file.
  std::vector<Patch> patches;
  std::vector<std::string> changes;  // one line per changed field, for the report
  // A field of the main, OpenDML or a stream header the chunks contradict.
  bool headerFieldsChanged = false;

  // The first segment's "idx1" written into room it already has (OpenDML
  // with further segments), with "JUNK" filling what is left up to roomEnd.
  bool idx1InRoom = false;
  uint64_t idx1RoomAt = 0;
  uint64_t idx1RoomEnd = 0;

  uint64_t dataEnd = 0;          // behind the last whole chunk of the last segment
  uint64_t indexAt = 0;          // dataEnd, word-aligned: the new chunks start here
  bool standardIndexes = false;  // "ix##" chunks of every segment at indexAt
  bool idx1AtEnd = false;        // "idx1" behind the last movi list (one segment)
  uint64_t fileEnd = 0;          // the repaired file's length

  // Runs of bytes among the kept data too short for a "JUNK" header: no
  // filler can cover them without changing a whole chunk, so they stay.
  uint64_t shortRuns = 0;
  uint64_t firstShortRun = 0;
};

// Positions of the standard index chunk of each (segment, stream) with
// chunks, in the order they are written from indexAt.
struct StandardIndexSlot {
  size_t segment;
  uint8_t stream;
  uint64_t at;
  uint32_t entries;
};
std::vector<StandardIndexSlot> StandardIndexSlots(const ScanResult& scan, size_t streamCount,
                                                  uint64_t indexAt);

// False, with error, when no sound file can be made from these chunks
// (sizes past what the format records, no room for a super index).
bool PlanIndexes(ReadWindow& window, const AviHeader& header, const ScanResult& scan,
                 const IndexSoundness& sound, IndexPlan* plan, std::string* error);

const uint32_t kStandardIndexHeaderSize = 32;
const uint32_t kSuperIndexHeaderSize = 32;
const uint32_t kIdx1RecordSize = 16;

}  // namespace avirepair

#endif
