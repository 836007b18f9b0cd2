// A capture through the C interface of what hardware encoders deliver:
// H.264 video with 40 bytes of codec data, key and delta frames and dropped
// frames, beside VBR MP3 audio of one frame a chunk. The OpenDML flavour
// adds an 8-bit mono stream whose declared chunk (one per 1000 s) is so
// large that each segment keeps only some 60 KB below its size limit (the
// first, behind its headers, some 10 KB), so that the capture rolls over
// into three segments.
#ifndef ORVELLA_TESTS_RELIABILITY_COMPRESSED_CAPTURE_H
#define ORVELLA_TESTS_RELIABILITY_COMPRESSED_CAPTURE_H

#include <stdint.h>

#include <vector>

#include "capture_scenario.h"
#include "orvella_c.h"

namespace reliability {

// One call of the capture: a chunk, or (size 0) one dropped video frame.
struct CompressedStep {
  uint8_t stream;
  uint32_t size;
  unsigned int flags;  // ORVELLA_FLAG_DELTA on delta frames
};

const uint32_t kCompressedAvi1Steps = 40;
const uint32_t kCompressedOpenDmlSteps = 190;

const std::vector<CompressedStep>& CompressedSteps(bool openDml);
// The bytes of step i (none for a dropped frame).
std::vector<uint8_t> CompressedBytes(uint32_t i, bool openDml);

// Builds the description, each call's status checked: ORVELLA_OK or the
// first failing status (the description is then released and *desc null).
int MakeCompressedDesc(bool openDml, orvella_desc** desc);

// Step i through orvella_write or orvella_write_dropped.
int WriteCompressedStep(orvella_writer* writer, uint32_t i, const std::vector<uint8_t>& bytes,
                        bool openDml);

// What a closed file must hold for the steps in `accepted`.
std::vector<ExpectedChunk> CompressedChunks(const std::vector<uint32_t>& accepted, bool openDml);

}  // namespace reliability

#endif
