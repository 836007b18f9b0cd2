// Every allocation of a capture through the C interface fails in turn, from
// the first description call to the last release, over compressed video
// with codec data, delta and dropped frames and VBR audio: the call that met
// the failure gives an error and changes nothing, every other call
// succeeds, a file whose failure struck during capture closes valid without
// the refused chunk, and nothing leaks.
//
// The core does not yet tell a memory failure from an I/O failure in open
// and write: there the status may still be that of the I/O failure (and the
// path conversion's "not UTF-8"). The disabled test holds every call to
// ORVELLA_ERR_NO_MEMORY, for when it does.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "alloc_sweep.h"
#include "compressed_capture.h"
#include "failing_allocator.h"
#include "orvella_c.h"
#include "support/test_support.h"

namespace reliability {
namespace {

namespace fa = failing_allocator;

struct Flavour {
  const char* name;
  bool openDml;
};
const Flavour kFlavours[] = {{"Avi1", false}, {"OpenDml", true}};
void PrintTo(const Flavour& f, std::ostream* os) { *os << f.name; }

enum Step { kNoStep, kDesc, kCreateWriter, kOpen, kWrite, kClose, kRelease };
const char* const kStepNames[] = {"nothing", "the description", "orvella_writer_create",
                                  "orvella_open", "orvella_write", "orvella_close",
                                  "the releases"};

// Plain data only: the harness allocates nothing while armed.
struct Outcome {
  Step failedIn = kNoStep;
  uint32_t failedStep = 0;
  int desc = -1, writer = -1, open = -1, close = -1, release = -1;
  bool descNull = false, writerNull = false;
  int results[kCompressedOpenDmlSteps] = {};
  uint32_t writes = 0;
};

Outcome Capture(const Flavour& f, const std::string& path,
                const std::vector<std::vector<uint8_t>>& bytes, uint64_t failAt) {
  Outcome o;
  const uint32_t steps = static_cast<uint32_t>(CompressedSteps(f.openDml).size());
  auto step = [&](Step s, auto call) {
    bool before = fa::Fired();
    int status = call();
    if (!before && fa::Fired()) o.failedIn = s;
    return status;
  };
  orvella_desc* desc = nullptr;
  orvella_writer* writer = nullptr;
  fa::Arm(failAt);
  o.desc = step(kDesc, [&] { return MakeCompressedDesc(f.openDml, &desc); });
  o.descNull = desc == nullptr;
  if (desc) o.writer = step(kCreateWriter, [&] { return orvella_writer_create(&writer); });
  o.writerNull = writer == nullptr;
  if (writer) o.open = step(kOpen, [&] { return orvella_open(writer, path.c_str(), desc); });
  for (uint32_t i = 0; o.open == ORVELLA_OK && i < steps; ++i) {
    bool before = fa::Fired();
    o.results[i] = step(kWrite, [&] { return WriteCompressedStep(writer, i, bytes[i], f.openDml); });
    if (!before && fa::Fired()) o.failedStep = i;
    o.writes = i + 1;
  }
  if (writer) o.close = step(kClose, [&] { return orvella_close(writer); });
  o.release = step(kRelease, [&] {
    int a = orvella_writer_release(writer), b = orvella_desc_release(desc);
    return a != ORVELLA_OK ? a : b;
  });
  fa::Disarm();
  return o;
}

std::string Status(const char* call, int status) {
  return std::string(call) + " gave " + std::to_string(status);
}

enum class Statuses { kAsTheCoreGivesThem, kNoMemory };

// Whether a call that met a memory failure said so well enough.
bool SaysNoMemory(Step s, int status, Statuses statuses) {
  if (status == ORVELLA_ERR_NO_MEMORY) return true;
  if (statuses == Statuses::kNoMemory) return false;
  switch (s) {
    case kOpen: return status == ORVELLA_ERR_OPEN || status == ORVELLA_ERR_INVALID_ARG;
    case kWrite: return status == ORVELLA_ERR_IO || status == ORVELLA_ERR_NO_SEGMENT;
    case kClose: return status == ORVELLA_ERR_CLOSE;
    default: return false;
  }
}

// What is wrong with the outcome; empty when nothing is.
std::string Judge(const Flavour& f, const Outcome& o, const fs::path& file, Statuses statuses) {
  const Step s = o.failedIn;
  if (s == kRelease) return "a release allocated";
  if (o.release != ORVELLA_OK) return Status("a release", o.release);
  // The call that met the failure says so and hands nothing back; every
  // call before it succeeded.
  if (s == kDesc)
    return !SaysNoMemory(s, o.desc, statuses) ? Status("the description", o.desc)
           : !o.descNull                   ? "a description was handed back"
                                           : "";
  if (o.desc != ORVELLA_OK) return Status("the description", o.desc);
  if (s == kCreateWriter)
    return !SaysNoMemory(s, o.writer, statuses) ? Status("orvella_writer_create", o.writer)
           : !o.writerNull                   ? "a writer was handed back"
                                             : "";
  if (o.writer != ORVELLA_OK) return Status("orvella_writer_create", o.writer);
  if (s == kOpen) return !SaysNoMemory(s, o.open, statuses) ? Status("orvella_open", o.open) : "";
  if (o.open != ORVELLA_OK) return Status("orvella_open", o.open);
  std::vector<uint32_t> accepted;
  for (uint32_t i = 0; i < o.writes; ++i) {
    bool failedHere = s == kWrite && i == o.failedStep;
    int r = o.results[i];
    if (failedHere ? !SaysNoMemory(s, r, statuses) : r != ORVELLA_OK) {
      std::ostringstream problem;
      problem << "step " << i << ": " << Status("orvella_write", r);
      return problem.str();
    }
    if (r == ORVELLA_OK) accepted.push_back(i);
  }
  if (o.writes != CompressedSteps(f.openDml).size()) return "not every step was written";
  if (s == kClose)
    return !SaysNoMemory(s, o.close, statuses) ? Status("orvella_close", o.close) : "";
  if (o.close != ORVELLA_OK) return Status("orvella_close", o.close);
  testing::AssertionResult holds = HoldsChunks(file, CompressedChunks(accepted, f.openDml), false);
  if (!holds) return std::string("file: ") + holds.message();
  return "";
}

// The findings of failing every allocation in turn.
std::vector<std::string> Sweep(const Flavour& f, Statuses statuses) {
  orvella_test::TempDir dir;
  const fs::path file = dir.file("capture.avi");
  const std::string path = file.u8string();
  std::vector<std::vector<uint8_t>> bytes;
  for (uint32_t i = 0; i < CompressedSteps(f.openDml).size(); ++i)
    bytes.push_back(CompressedBytes(i, f.openDml));

  Outcome o;
  return SweepAllocations(
      f.name, [&](uint64_t failAt) { o = Capture(f, path, bytes, failAt); },
      [&](std::string* where) {
        *where = kStepNames[o.failedIn];
        if (o.failedIn == kWrite) *where += " of step " + std::to_string(o.failedStep);
        return Judge(f, o, file, statuses);
      });
}

class CompressedAllocFaults : public testing::TestWithParam<Flavour> {};

TEST_P(CompressedAllocFaults, EveryAllocationFailsInTurn) {
  std::vector<std::string> findings = Sweep(GetParam(), Statuses::kAsTheCoreGivesThem);
  EXPECT_TRUE(findings.empty()) << FirstFindings(findings);
}

TEST_P(CompressedAllocFaults, DISABLED_EveryMemoryFailureSaysNoMemory) {
  std::vector<std::string> findings = Sweep(GetParam(), Statuses::kNoMemory);
  EXPECT_TRUE(findings.empty()) << FirstFindings(findings);
}

INSTANTIATE_TEST_SUITE_P(Flavours, CompressedAllocFaults, testing::ValuesIn(kFlavours),
                         [](const testing::TestParamInfo<Flavour>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace reliability
