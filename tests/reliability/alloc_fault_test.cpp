// Every allocation of a capture fails in turn, from building the stream
// parameters to closing the file: no exception may leave the library, the
// call that met the failure must report it, every other call must succeed,
// a file whose failure struck during capture must close valid without the
// refused sample, and nothing may leak.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "alloc_sweep.h"
#include "capture_scenario.h"
#include "failing_allocator.h"
#include "orvella.h"
#include "support/test_support.h"

namespace reliability {
namespace {

namespace fa = failing_allocator;

struct Flavour {
  const char* name;
  bool openDml;
  uint32_t samples;  // OpenDML: a rollover after sample 31
};
const Flavour kFlavours[] = {{"Avi1", false, 40}, {"OpenDml", true, 40}};
// googletest finds this overload by argument-dependent lookup and prints the flavour's name
// instead of the struct's raw bytes.
void PrintTo(const Flavour& f, std::ostream* os) { *os << f.name; }

// Bounds Outcome::results, which Capture indexes by sample number, so no flavour's sample count
// may exceed it; both use all 40.
const uint32_t kMaxSamples = 40;

// The values index kStepNames, so both lists must keep the same order.
enum Step { kNoStep, kCreateParam, kSetAudio, kCreateWriter, kOpen, kWrite, kClose, kRelease };
const char* const kStepNames[] = {"nothing", "CreateParam", "SetAudioParam", "CreateOrvella",
                                  "Open",    "Write",       "Close",         "Release"};

// Plain data only: the harness itself allocates nothing while armed.
struct Outcome {
  // Stays kNoStep when the run ended before the chosen allocation was reached.
  Step failedIn = kNoStep;
  // Means something only when failedIn is kWrite; 0 is also a real sample number.
  uint32_t failedSample = 0;
  Step escapedFrom = kNoStep;
  bool param = false, added = false, writer = false, opened = false, closed = false;
  uint32_t results[kMaxSamples] = {};
  uint32_t writes = 0;
};

// Runs one capture with the allocation chosen by failAt failing. Each stage up to Open runs only
// if the one before it succeeded, while Close and Release run for whatever was created. The
// samples come ready made, so building them cannot use up the failure.
Outcome Capture(const Flavour& f, const std::wstring& path,
                const std::vector<std::vector<uint8_t>>& samples, uint64_t failAt) {
  Outcome o;
  // Fired turning from false to true across a call pins the failure on that call. The check stands
  // after the catch, so a call that threw is still named in failedIn.
  auto step = [&](Step s, auto call) {
    bool before = fa::Fired();
    try {
      call();
    } catch (...) {
      if (o.escapedFrom == kNoStep) o.escapedFrom = s;
    }
    if (!before && fa::Fired()) o.failedIn = s;
  };
  Orvella::Param* param = nullptr;
  IOrvella* writer = nullptr;
  fa::Arm(failAt);
  step(kCreateParam, [&] { param = CreateParam(Orvella::YUY2, false, 4, 2, f.openDml); });
  o.param = param != nullptr;
  if (param) step(kSetAudio, [&] { o.added = AddAudio(param, f.openDml); });
  if (o.added) step(kCreateWriter, [&] { writer = CreateOrvella(); });
  o.writer = writer != nullptr;
  if (writer) step(kOpen, [&] { o.opened = writer->Open(path.c_str(), *param); });
  // A refused sample does not end the loop: the writes after it show whether the writer recovered.
  for (uint32_t i = 0; o.opened && i < f.samples; ++i) {
    bool before = fa::Fired();
    step(kWrite,
         [&] { o.results[i] = writer->Write(samples[i].data(), SampleSize(i), SampleStream(i)); });
    if (!before && fa::Fired()) o.failedSample = i;
    o.writes = i + 1;
  }
  if (writer) step(kClose, [&] { o.closed = writer->Close(); });
  step(kRelease, [&] {
    if (writer) writer->Release();
    if (param) param->Release();
  });
  // Judging the outcome builds strings and vectors, so the failure must be disarmed first.
  fa::Disarm();
  return o;
}

// What is wrong with the outcome; empty when nothing is.
std::string Judge(const Flavour& f, const Outcome& o, const fs::path& file) {
  // Checks follow the order of the calls. The step that met the failure must report it, and
  // judging ends there, except for Write, after which the capture goes on. With kNoStep all the
  // success checks apply.
  std::ostringstream problem;
  if (o.escapedFrom != kNoStep)
    return std::string("an exception left ") + kStepNames[o.escapedFrom];
  const Step s = o.failedIn;
  if (s == kRelease) return "Release allocated";
  // The call that met the failure reports it; every call before succeeded.
  if (s == kCreateParam) return o.param ? "CreateParam returned a Param" : "";
  if (!o.param) return "CreateParam returned null";
  if (s == kSetAudio) return o.added ? "SetAudioParam returned true" : "";
  if (!o.added) return "SetAudioParam returned false";
  if (s == kCreateWriter) return o.writer ? "CreateOrvella returned a writer" : "";
  if (!o.writer) return "CreateOrvella returned null";
  if (s == kOpen) return o.opened ? "Open returned true" : "";
  if (!o.opened) return "Open returned false";
  std::vector<uint32_t> accepted;
  for (uint32_t i = 0; i < o.writes; ++i) {
    // If the failure struck in sample 31, result 31 must be one of the two refusals, and 0 to 30
    // and 32 to 39 must be ORVELLA_WRITTEN.
    bool failedHere = s == kWrite && i == o.failedSample;
    uint32_t r = o.results[i];
    if (failedHere ? (r != ORVELLA_WRITE_FAILED && r != ORVELLA_NO_SEGMENT)
                   : r != ORVELLA_WRITTEN) {
      problem << "Write of sample " << i << " gave " << r;
      return problem.str();
    }
    if (Accepted(r)) accepted.push_back(i);
  }
  if (o.writes != f.samples) return "not every sample was written";
  // After a failed Close only its return value is judged, not the file.
  if (s == kClose) return o.closed ? "Close returned true" : "";
  if (!o.closed) return "Close returned false";
  testing::AssertionResult holds = HoldsExactly(file, accepted);
  if (!holds) return std::string("file: ") + holds.message();
  return "";
}

class AllocFaults : public testing::TestWithParam<Flavour> {};

TEST_P(AllocFaults, EveryAllocationFailsInTurn) {
  const Flavour& f = GetParam();
  orvella_test::TempDir dir;
  const fs::path file = dir.file("capture.avi");
  const std::wstring path = file.wstring();
  std::vector<std::vector<uint8_t>> samples;
  for (uint32_t i = 0; i < f.samples; ++i) samples.push_back(SampleBytes(i));

  // Carries each run's result from the first lambda to the second, which names the step and judges
  // it.
  Outcome o;
  std::vector<std::string> findings = SweepAllocations(
      f.name, [&](uint64_t failAt) { o = Capture(f, path, samples, failAt); },
      [&](std::string* where) {
        *where = kStepNames[o.failedIn];
        if (o.failedIn == kWrite) *where += " of sample " + std::to_string(o.failedSample);
        return Judge(f, o, file);
      });
  EXPECT_TRUE(findings.empty()) << FirstFindings(findings);
}

INSTANTIATE_TEST_SUITE_P(Flavours, AllocFaults, testing::ValuesIn(kFlavours),
                         [](const testing::TestParamInfo<Flavour>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace reliability
