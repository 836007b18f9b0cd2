// Mutated capture files, truncations and garbage: the check and the
// inspector must return (never crash, hang or read outside the input), give
// the same answer twice, and agree with each other on the verdict.
#include <gtest/gtest.h>

#include <random>

#include "avi_check.h"
#include "byte_view.h"
#include "capture_files.h"
#include "json_syntax.h"
#include "support/test_support.h"

using namespace avicheck_test;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Written(Scenario scenario, size_t samples) {
  if (samples < scenario.plan.size()) {
    scenario.plan.resize(samples);
    scenario.name += "_" + std::to_string(samples);
  }
  Bytes bytes = CaptureBytes(scenario);
  EXPECT_FALSE(bytes.empty()) << scenario.name;
  return bytes;
}

// Runs both readers on the bytes, copied to a buffer of exactly their size
// so that a read past the end is a read past an allocation. `thorough` adds
// the JSON form and a second run of the inspector. *valid, when given,
// receives the verdict.
void ReadBoth(const Bytes& input, bool thorough, bool* valid = nullptr) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size() + 1]);
  std::copy(input.begin(), input.end(), exact.get());
  avicheck::Report first = avicheck::Check(exact.get(), input.size());
  avicheck::Report again = avicheck::Check(exact.get(), input.size());
  ASSERT_EQ(first.valid, again.valid);
  ASSERT_EQ(first.problem, again.problem);
  ASSERT_EQ(first.chunks.size(), again.chunks.size());
  ASSERT_EQ(first.valid, first.problem.empty());
  if (valid) *valid = first.valid;
  // The format's rules too, with the chunk table; never stricter than strict.
  avicheck::Options format = avicheck::FormatLevel();
  uint64_t rows = 0;
  format.onChunk = [&rows](const avicheck::ChunkRow&) { ++rows; };
  avicheck::Report loose = avicheck::Check(avicheck::ByteView(exact.get(), input.size()), format);
  ASSERT_TRUE(loose.valid || !first.valid) << loose.problem;
  if (loose.valid) {
    ASSERT_EQ(loose.chunkCount, rows);
  }
  ASSERT_TRUE(JsonSyntax::Valid(avicheck::JsonReport(loose)));
  std::string tree = avicheck::Inspect(exact.get(), input.size(), false);
  std::string last = "verdict: " + avicheck::Verdict(first) + "\n";
  ASSERT_GE(tree.size(), last.size());
  ASSERT_EQ(last, tree.substr(tree.size() - last.size()));
  if (thorough) {
    ASSERT_EQ(tree, avicheck::Inspect(exact.get(), input.size(), false));
    std::string json = avicheck::Inspect(exact.get(), input.size(), true);
    ASSERT_TRUE(JsonSyntax::Valid(json)) << json.substr(0, 2000);
  }
}

uint32_t Interesting(std::mt19937& rng, uint64_t size) {
  const uint32_t values[] = {0,
                             1,
                             3,
                             4,
                             7,
                             8,
                             0x7FFFFFFF,
                             0x80000000,
                             0xFFFFFFFF,
                             0xFFFFFFF8,
                             16376,
                             static_cast<uint32_t>(size),
                             static_cast<uint32_t>(size - 8),
                             static_cast<uint32_t>(size + 8)};
  return values[rng() % (sizeof values / sizeof values[0])];
}

void Mutate(Bytes& b, std::mt19937& rng) {
  switch (rng() % 5) {
    case 0:  // a few flipped bits anywhere
      for (int i = 1 + rng() % 4; i > 0; --i) b[rng() % b.size()] ^= 1u << (rng() % 8);
      break;
    case 1: {  // a header word set to a value that sizes get wrong
      uint64_t at = (rng() % std::min<uint64_t>(b.size() - 4, 40000)) & ~3ull;
      uint32_t v = Interesting(rng, b.size());
      for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
      break;
    }
    case 2:  // cut anywhere
      b.resize(rng() % b.size());
      break;
    case 3: {  // a span of noise
      uint64_t at = rng() % b.size();
      for (uint64_t i = at; i < b.size() && i < at + 1 + rng() % 64; ++i)
        b[i] = static_cast<uint8_t>(rng());
      break;
    }
    default: {  // a word near the end, where the indexes are
      uint64_t back = 4 + rng() % std::min<uint64_t>(b.size() - 4, 4096);
      uint64_t at = b.size() - back;
      uint32_t v = Interesting(rng, b.size());
      for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
  }
}

}  // namespace

TEST(HostileInput, MutatedCaptureFiles) {
  struct Base {
    Bytes bytes;
    int mutations;
  } bases[] = {{Written(Avi10Small(), 40), 200},
               {Written(ExtensibleSixChannels(), 30), 150},
               {Written(OpenDmlThreeSegments(), SIZE_MAX), 50}};
  std::mt19937 rng(20240611);
  int runs = 0, invalid = 0;
  for (const Base& base : bases) {
    ReadBoth(base.bytes, true);
    for (int i = 0; i < base.mutations; ++i, ++runs) {
      Bytes b = base.bytes;
      for (int k = 1 + rng() % 3; k > 0 && b.size() > 8; --k) Mutate(b, rng);
      bool valid = false;
      ReadBoth(b, i % 10 == 0, &valid);
      if (HasFatalFailure()) return;
      invalid += !valid;
    }
  }
  EXPECT_GT(invalid, runs / 3);  // the mutations do reach the rules
}

TEST(HostileInput, EveryTruncationOfASmallFile) {
  Bytes base = Written(AudioOnlyAvi10(), 3);
  for (size_t n = 0; n < base.size(); n += (n < 2200 ? 1 : 97)) {
    Bytes cut(base.begin(), base.begin() + n);
    ReadBoth(cut, false);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(avicheck::Check(cut.data(), cut.size()).valid) << n;
  }
}

TEST(HostileInput, GarbageAndHandMadeTraps) {
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    Bytes b(rng() % 3000);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    if (i % 2 == 0 && b.size() >= 12)
      std::copy_n(
          "RIFF\xff\xff\xff\x7f"
          "AVI ",
          12, b.begin());
    ReadBoth(b, i % 4 == 0);
    if (HasFatalFailure()) return;
  }
  ReadBoth(Bytes(), true);
  // Lists nested thousands deep, each claiming more than its parent holds.
  Bytes nested;
  for (int i = 0; i < 5000; ++i) {
    const char list[12] = {'L', 'I', 'S', 'T', '\xff', '\xff', '\xff', '\xff', 'r', 'e', 'c', ' '};
    nested.insert(nested.end(), list, list + 12);
  }
  ReadBoth(nested, true);
  // Ten thousand empty chunks: the inspector counts rather than lists them.
  Bytes many(8 + 4 + 8 * 10000, 0);
  std::copy_n("RIFF", 4, many.begin());
  for (int i = 0; i < 4; ++i) many[4 + i] = static_cast<uint8_t>((many.size() - 8) >> (8 * i));
  std::copy_n("AVIX", 4, many.begin() + 8);
  for (size_t at = 12; at < many.size(); at += 8) std::copy_n("01wb", 4, many.begin() + at);
  ReadBoth(many, false);
  std::string tree = avicheck::Inspect(many.data(), many.size(), false);
  EXPECT_NE(std::string::npos, tree.find("8000 more chunk(s)")) << tree.substr(0, 300);
  // An empty header list before an empty movi list: no streams at all.
  const char empty[] = "RIFF\x1c\0\0\0AVI LIST\x04\0\0\0hdrlLIST\x04\0\0\0movi";
  Bytes hollow(empty, empty + sizeof(empty) - 1);
  ReadBoth(hollow, true);
  avicheck::Report r =
      avicheck::Check(avicheck::ByteView(hollow.data(), hollow.size()), avicheck::FormatLevel());
  EXPECT_NE(std::string::npos, r.problem.find("holds no \"avih\" chunk")) << r.problem;
}
