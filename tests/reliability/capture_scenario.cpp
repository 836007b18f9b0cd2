/*
 * Sets up the streams of a test capture, generates its samples and compares a closed file with
 * them. Stream, size and bytes all follow from the sample number, so the check regenerates what it
 * expects instead of storing it. Chunk c is matched with accepted[c], which lets refused samples
 * leave gaps in the numbering.
 */
#include "capture_scenario.h"

#include <string.h>

#include "avi_check.h"
#include "support/test_support.h"

namespace reliability {

Orvella::Param* MakeParam(bool openDml) {
  Orvella::Param* param = CreateParam(Orvella::YUY2, false, 4, 2, openDml);
  if (!param) return nullptr;
  if (!AddAudio(param, openDml)) {
    param->Release();
    return nullptr;
  }
  return param;
}

// On false the param still belongs to the caller, who must release it.
bool AddAudio(Orvella::Param* param, bool openDml) {
  return openDml ? param->SetAudioParam(1, 2147440, 8, 1) : param->SetAudioParam(2, 48000, 16, 0);
}

uint8_t SampleStream(uint32_t i) { return static_cast<uint8_t>(i % 2); }

// Never 0: sample 0 has 14 bytes, sample 5 has 499, and sample 6 wraps round to 96.
uint32_t SampleSize(uint32_t i) { return 1 + (i * 97 + 13) % 500; }

std::vector<uint8_t> SampleBytes(uint32_t i) { return PatternBytes(i, SampleSize(i)); }

std::vector<uint8_t> PatternBytes(uint32_t i, uint32_t size) {
  std::vector<uint8_t> bytes(size);
  // The number goes in low byte first: 300 gives 44, 1, 0, 0. Samples shorter than four bytes keep
  // only its low bytes.
  for (size_t j = 0; j < bytes.size(); ++j)
    bytes[j] =
        j < 4 ? static_cast<uint8_t>(i >> (8 * j)) : static_cast<uint8_t>(i * 7 + j * 13 + 1);
  return bytes;
}

testing::AssertionResult HoldsExactly(
    const fs::path& file, const std::vector<uint32_t>& accepted,
    const std::function<std::vector<uint8_t>(uint32_t)>& bytesOf) {
  std::vector<uint8_t> bytes = orvella_test::ReadAll(file);
  if (accepted.empty()) {
    if (bytes.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "no sample was accepted, yet the file holds " << bytes.size() << " bytes";
  }
  avicheck::Report report = avicheck::Check(bytes.data(), bytes.size());
  if (!report.valid) return testing::AssertionFailure() << "invalid: " << report.problem;
  if (report.chunks.size() != accepted.size())
    return testing::AssertionFailure()
           << report.chunks.size() << " chunks, " << accepted.size() << " samples accepted";
  for (size_t c = 0; c < accepted.size(); ++c) {
    const avicheck::ChunkRef& chunk = report.chunks[c];
    std::vector<uint8_t> expected = bytesOf(accepted[c]);
    // The order matters: size and end of chunk are tested before memcmp reads. The stream comes
    // from SampleStream even when the caller supplies its own bytesOf.
    if (chunk.stream != SampleStream(accepted[c]) || chunk.size != expected.size() ||
        chunk.dataOffset + chunk.size > bytes.size() ||
        memcmp(&bytes[chunk.dataOffset], expected.data(), expected.size()) != 0)
      return testing::AssertionFailure()
             << "chunk " << c << " at " << chunk.dataOffset << " is not sample " << accepted[c];
  }
  return testing::AssertionSuccess();
}

}  // namespace reliability
