// What the reliability tests capture: two stream descriptions, samples whose
// bytes tell them apart, and the check that a closed file holds exactly the
// samples the writer accepted.
#ifndef ORVELLA_TESTS_RELIABILITY_CAPTURE_SCENARIO_H
#define ORVELLA_TESTS_RELIABILITY_CAPTURE_SCENARIO_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "orvella.h"

namespace reliability {

namespace fs = std::filesystem;

// Tiny PAL YUY2 video (4 x 2) and one audio stream, alternating chunks.
// AVI 1.0: 48 kHz stereo, one chunk per frame. OpenDML: 8-bit mono whose
// declared chunk (one per 1000 s) is so large that each segment keeps only
// some 40 KB below its size limit, so small samples roll over by size: 215
// samples make three segments.
Orvella::Param* MakeParam(bool openDml);
// The audio stream of MakeParam; the result of SetAudioParam.
bool AddAudio(Orvella::Param* param, bool openDml);
const uint32_t kAvi1Samples = 40;
const uint32_t kOpenDmlSamples = 215;

// The stream and bytes of sample i: sizes 1 to 500, odd and even; the data
// starts with the sample number.
uint8_t SampleStream(uint32_t i);
uint32_t SampleSize(uint32_t i);
std::vector<uint8_t> SampleBytes(uint32_t i);
// size bytes that start with the sample number i.
std::vector<uint8_t> PatternBytes(uint32_t i, uint32_t size);

// The file passes the validator and its chunks are the samples numbered in
// `accepted`, in order, byte for byte; a file that should hold no sample
// must be empty. bytesOf(i) gives the data of sample i.
testing::AssertionResult HoldsExactly(
    const fs::path& file, const std::vector<uint32_t>& accepted,
    const std::function<std::vector<uint8_t>(uint32_t)>& bytesOf = SampleBytes);

// One chunk a closed file must hold: its stream, its bytes and whether the
// indexes mark it a key frame (-1: not checked).
struct ExpectedChunk {
  uint8_t stream;
  std::vector<uint8_t> bytes;
  int key;
};

// The file passes the validator at the format level (and the strict level,
// the layout of the C++ interface's formats, when `strict`) and its chunks are exactly
// `expected`, in order, byte for byte, with the key-frame flags of both its
// standard indexes and its "idx1"; an empty `expected` wants an empty file.
testing::AssertionResult HoldsChunks(const fs::path& file,
                                     const std::vector<ExpectedChunk>& expected, bool strict);

// A result of Write that means the sample is in the file.
inline bool Accepted(uint32_t result) {
  return result == ORVELLA_WRITTEN || result == ORVELLA_DISK_FULL || result == ORVELLA_FS_LIMIT ||
         result == ORVELLA_AVI1_LIMIT;
}

}  // namespace reliability

#endif
