/*
 * Makes reproducible samples and checks the files captured from them. A sample's stream, size and
 * bytes follow from its number alone, so a test keeps just the numbers the writer accepted and the
 * check rebuilds the data. HoldsExactly turns those numbers into expected chunks for HoldsChunks,
 * which runs the validator over the file and then compares the listed chunks one by one.
 */
#include "capture_scenario.h"

#include <string.h>

#include "avi_check.h"
#include "byte_view.h"
#include "support/idx1_flags.h"
#include "support/test_support.h"

namespace reliability {

// Null when either step fails; otherwise the caller must release the result.
Orvella::Param* MakeParam(bool openDml) {
  Orvella::Param* param = CreateParam(Orvella::YUY2, false, 4, 2, openDml);
  if (!param) return nullptr;
  if (!AddAudio(param, openDml)) {
    param->Release();
    return nullptr;
  }
  return param;
}

bool AddAudio(Orvella::Param* param, bool openDml) {
  // At 2147440 bytes a second, the 1000 s chunk comes to 2147440000 bytes, 43648 short of 2^31.
  return openDml ? param->SetAudioParam(1, 2147440, 8, 1) : param->SetAudioParam(2, 48000, 16, 0);
}

uint8_t SampleStream(uint32_t i) { return static_cast<uint8_t>(i % 2); }

// The 1 added rules out size 0: sample 0 has 14 bytes, sample 5 has 1 + 498 = 499, and sample 6
// wraps round to 96.
uint32_t SampleSize(uint32_t i) { return 1 + (i * 97 + 13) % 500; }

std::vector<uint8_t> SampleBytes(uint32_t i) { return PatternBytes(i, SampleSize(i)); }

std::vector<uint8_t> PatternBytes(uint32_t i, uint32_t size) {
  std::vector<uint8_t> bytes(size);
  // Sample 258 starts 2, 1, 0, 0 (low byte first) and goes on with 67, 80. A size below 4 cuts the
  // number short.
  for (size_t j = 0; j < bytes.size(); ++j)
    bytes[j] =
        j < 4 ? static_cast<uint8_t>(i >> (8 * j)) : static_cast<uint8_t>(i * 7 + j * 13 + 1);
  return bytes;
}

testing::AssertionResult HoldsExactly(
    const fs::path& file, const std::vector<uint32_t>& accepted,
    const std::function<std::vector<uint8_t>(uint32_t)>& bytesOf) {
  std::vector<ExpectedChunk> expected;
  for (uint32_t i : accepted) expected.push_back(ExpectedChunk{SampleStream(i), bytesOf(i), -1});
  return HoldsChunks(file, expected, true);
}

testing::AssertionResult HoldsChunks(const fs::path& file,
                                     const std::vector<ExpectedChunk>& expected, bool strict) {
  std::vector<uint8_t> bytes = orvella_test::ReadAll(file);
  if (expected.empty()) {
    if (bytes.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "no sample was accepted, yet the file holds " << bytes.size() << " bytes";
  }
  const avicheck::ByteView view(bytes.data(), bytes.size());
  std::vector<int> keys;
  avicheck::Options options = avicheck::FormatLevel();
  options.strict = strict;
  options.listChunks = true;
  // keys must run parallel to report.chunks, since both are read below with the same c.
  options.onChunk = [&](const avicheck::ChunkRow& row) { keys.push_back(row.key); };
  avicheck::Report report = avicheck::Check(view, options);
  if (!report.valid)
    return testing::AssertionFailure() << (strict ? "invalid (strict): " : "invalid: ")
                                       << report.problem;
  if (report.chunks.size() != expected.size())
    return testing::AssertionFailure()
           << report.chunks.size() << " chunks, " << expected.size() << " samples accepted";
  const std::vector<uint32_t> idx1 = orvella_test::Idx1Flags(bytes.data(), bytes.size());
  // A shorter idx1 is accepted; chunks past its end have only the validator's key compared.
  if (idx1.size() > expected.size())
    return testing::AssertionFailure() << "idx1 lists " << idx1.size() << " chunks";
  for (size_t c = 0; c < expected.size(); ++c) {
    const avicheck::ChunkRef& chunk = report.chunks[c];
    const ExpectedChunk& e = expected[c];
    // The sizes and the end of the file are compared first, so memcmp stays inside both buffers;
    // an empty chunk skips it, as its offset may be the end of the file.
    if (chunk.stream != e.stream || chunk.size != e.bytes.size() ||
        chunk.dataOffset + chunk.size > bytes.size() ||
        (chunk.size != 0 && memcmp(&bytes[chunk.dataOffset], e.bytes.data(), chunk.size) != 0))
      return testing::AssertionFailure()
             << "chunk " << c << " at " << chunk.dataOffset << " is not the one expected";
    if (e.key < 0) continue;
    if (keys[c] != e.key)
      return testing::AssertionFailure()
             << "chunk " << c << ": the index says key " << keys[c] << ", written " << e.key;
    if (c < idx1.size() && ((idx1[c] & orvella_test::kAviifKeyFrame) != 0) != (e.key == 1))
      return testing::AssertionFailure()
             << "chunk " << c << ": idx1 flags " << idx1[c] << ", written key " << e.key;
  }
  return testing::AssertionSuccess();
}

}  // namespace reliability
