// Every positioning and write call of a whole capture fails in turn, and
// again writes short: the results of Write and Close must tell the host the
// truth, and a file whose fault struck during capture must close valid with
// exactly the samples that were accepted. A Write that rolls over starts the
// new segment (its three headers, a seek and a write each), writes the
// chunk, then checkpoints the finished segment: a fault in the checkpoint
// costs the sample nothing, and Close writes that segment instead. The
// same sweep runs over the C interface with compressed video and audio,
// whose statuses must say the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "avi_check.h"
#include "capture_scenario.h"
#include "compressed_capture.h"
#include "orvella.h"
#include "support/os_hooks.h"
#include "support/test_support.h"

#ifndef ORVELLA_COMPRESSED_SWEEP_STRIDE
#define ORVELLA_COMPRESSED_SWEEP_STRIDE 1
#endif

namespace reliability {
namespace {

using orvella_test::FaultInjector;
using orvella_test::TempDir;

const uint64_t kAmpleFreeBytes = uint64_t(1) << 40;

struct Flavour {
  const char* name;
  bool openDml;
  uint32_t samples;
  uint32_t segments;
  // Through the C interface: the compressed capture, with its statuses.
  bool compressed;
};
const Flavour kFlavours[] = {
    {"Avi1", false, kAvi1Samples, 1, false},
    {"OpenDml", true, kOpenDmlSamples, 3, false},
    {"CompressedAvi1", false, kCompressedAvi1Steps, 1, true},
    {"CompressedOpenDml", true, kCompressedOpenDmlSteps, 3, true},
};

uint32_t StepSize(const Flavour& f, uint32_t i) {
  return f.compressed ? CompressedSteps(f.openDml)[i].size : SampleSize(i);
}
// The writes of sample i's chunk: header, data (none for a dropped frame)
// and the pad byte of an odd one.
uint64_t ChunkWrites(const Flavour& f, uint32_t i) { return 2 + StepSize(f, i) % 2; }
// The calls of a Write on which its sample depends: a rollover's segment
// headers (a seek and a write each of three) and the chunk's writes. Any
// later call is the checkpoint's.
uint64_t SampleCalls(const Flavour& f, uint32_t i) { return 6 + ChunkWrites(f, i); }

void PrintTo(const Flavour& f, std::ostream* os) { *os << f.name; }

enum class Host { kWritesOn, kStopsAtFailure };

// What one Open-Write-Close run did, with the running call count after
// each step: the calls of Write i are (callsAfter[i - 1], callsAfter[i]].
struct RunLog {
  bool opened = false;
  uint64_t callsAfterOpen = 0;
  std::vector<uint32_t> results;
  std::vector<uint64_t> callsAfter;
  bool closed = false;
  uint64_t callsAfterClose = 0;
  int openStatus = ORVELLA_OK, closeStatus = ORVELLA_OK;  // the C interface's

  uint64_t CallsBefore(size_t i) const { return i == 0 ? callsAfterOpen : callsAfter[i - 1]; }
  uint64_t CallsBeforeClose() const {
    return callsAfter.empty() ? callsAfterOpen : callsAfter.back();
  }
};

RunLog CaptureCpp(const Flavour& f, const fs::path& file, const std::function<uint64_t()>& calls,
                  Host host) {
  static std::vector<std::vector<uint8_t>> samples;
  for (uint32_t i = static_cast<uint32_t>(samples.size()); i < kOpenDmlSamples; ++i)
    samples.push_back(SampleBytes(i));
  RunLog run;
  Orvella::Param* param = MakeParam(f.openDml);
  IOrvella* writer = CreateOrvella();
  run.opened = writer->Open(file.wstring().c_str(), *param);
  run.callsAfterOpen = calls();
  for (uint32_t i = 0; run.opened && i < f.samples; ++i) {
    uint32_t result = writer->Write(samples[i].data(), SampleSize(i), SampleStream(i));
    run.results.push_back(result);
    run.callsAfter.push_back(calls());
    if (host == Host::kStopsAtFailure && result == ORVELLA_WRITE_FAILED) break;
  }
  run.closed = writer->Close();
  run.callsAfterClose = calls();
  writer->Release();
  param->Release();
  return run;
}

// The statuses 0 to 7 of orvella_write are those of Write.
RunLog CaptureC(const Flavour& f, const fs::path& file, const std::function<uint64_t()>& calls,
                Host host) {
  std::vector<std::vector<uint8_t>> samples;
  for (uint32_t i = 0; i < f.samples; ++i) samples.push_back(CompressedBytes(i, f.openDml));
  RunLog run;
  orvella_desc* desc = nullptr;
  orvella_writer* writer = nullptr;
  if (MakeCompressedDesc(f.openDml, &desc) != ORVELLA_OK ||
      orvella_writer_create(&writer) != ORVELLA_OK) {
    orvella_desc_release(desc);
    run.openStatus = -1;
    return run;
  }
  run.openStatus = orvella_open(writer, file.u8string().c_str(), desc);
  run.opened = run.openStatus == ORVELLA_OK;
  run.callsAfterOpen = calls();
  for (uint32_t i = 0; run.opened && i < f.samples; ++i) {
    int status = WriteCompressedStep(writer, i, samples[i], f.openDml);
    run.results.push_back(static_cast<uint32_t>(status));
    run.callsAfter.push_back(calls());
    if (host == Host::kStopsAtFailure && status == ORVELLA_ERR_IO) break;
  }
  run.closeStatus = orvella_close(writer);
  run.closed = run.closeStatus == ORVELLA_OK;
  run.callsAfterClose = calls();
  orvella_writer_release(writer);
  orvella_desc_release(desc);
  return run;
}

RunLog Capture(const Flavour& f, const fs::path& file, const std::function<uint64_t()>& calls,
               Host host) {
  return f.compressed ? CaptureC(f, file, calls, host) : CaptureCpp(f, file, calls, host);
}

testing::AssertionResult HoldsAccepted(const Flavour& f, const fs::path& file,
                                       const std::vector<uint32_t>& accepted) {
  if (f.compressed) return HoldsChunks(file, CompressedChunks(accepted, f.openDml), false);
  return HoldsExactly(file, accepted);
}

// A file whose close failed, as ORVELLA_ERR_CLOSE promises: recovery gives
// back every chunk acknowledged. Chunks past the last index on disk have
// their key flags guessed from their bytes, which are no codec's here.
std::string JudgeRecovery(const Flavour& f, const fs::path& file,
                          const std::vector<uint32_t>& accepted) {
  orvella_recovery_report report;
  int status = orvella_recover(file.u8string().c_str(), 0, &report);
  if (status != ORVELLA_OK && status != ORVELLA_ERR_COMPLETE)
    return "orvella_recover gave " + std::to_string(status) + ": " + report.message;
  std::vector<ExpectedChunk> chunks = CompressedChunks(accepted, f.openDml);
  for (ExpectedChunk& c : chunks) c.key = -1;
  testing::AssertionResult holds = HoldsChunks(file, chunks, false);
  if (!holds) return std::string("recovered file: ") + holds.message();
  return "";
}

// What is wrong with a run in which the calls numbered `failing` failed;
// empty when nothing is.
std::string Judge(const Flavour& f, const fs::path& file, const RunLog& run,
                  const std::vector<uint64_t>& failing) {
  auto failsIn = [&](uint64_t after, uint64_t upTo) {
    for (uint64_t k : failing)
      if (k > after && k <= upTo) return true;
    return false;
  };
  std::ostringstream problem;
  if (run.openStatus < 0) return "the description or the writer was refused";
  if (failsIn(0, run.callsAfterOpen)) {
    if (run.opened) return "Open returned true after its positioning failed";
    if (f.compressed && run.openStatus != ORVELLA_ERR_OPEN && run.openStatus != ORVELLA_ERR_IO)
      return "orvella_open gave " + std::to_string(run.openStatus) + " for a failed call";
    if (!orvella_test::ReadAll(file).empty()) return "a failed Open left bytes in the file";
    return "";
  }
  if (!run.opened) return "Open returned false";
  std::vector<uint32_t> accepted;
  for (size_t i = 0; i < run.results.size(); ++i) {
    uint64_t before = run.CallsBefore(i);
    uint64_t sampleEnd =
        std::min(run.callsAfter[i], before + SampleCalls(f, static_cast<uint32_t>(i)));
    uint32_t expected =
        failsIn(before, sampleEnd) ? ORVELLA_WRITE_FAILED : ORVELLA_WRITTEN;
    if (run.results[i] != expected) {
      problem << "Write of sample " << i << " gave " << run.results[i] << ", not " << expected;
      return problem.str();
    }
    if (Accepted(run.results[i])) accepted.push_back(static_cast<uint32_t>(i));
  }
  bool closeFault = failsIn(run.CallsBeforeClose(), run.callsAfterClose);
  if (run.closed == closeFault)
    return closeFault ? "Close returned true after a header or index write failed"
                      : "Close returned false though every close-time write succeeded";
  if (run.closeStatus != (closeFault ? ORVELLA_ERR_CLOSE : ORVELLA_OK) && f.compressed)
    return "orvella_close gave " + std::to_string(run.closeStatus);
  if (closeFault) return f.compressed ? JudgeRecovery(f, file, accepted) : "";
  testing::AssertionResult holds = HoldsAccepted(f, file, accepted);
  if (!holds) return std::string("file: ") + holds.message();
  return "";
}

// Fails the two calls numbered first and first + 1 (a failed chunk whose
// repositioning fails as well, or a rollover that fails twice).
class TwoFailingCalls : public orvella_test::OsHooks<TwoFailingCalls> {
 public:
  explicit TwoFailingCalls(uint64_t first) : first_(first) {}
  uint64_t calls() const { return calls_; }

 private:
  friend class orvella_test::OsHooks<TwoFailingCalls>;
  static bool Fails() {
    uint64_t call = ++Self()->calls_;
    return call == Self()->first_ || call == Self()->first_ + 1;
  }
  static bool Seek(orvella::os::FileHandle f, uint64_t offset) {
    return !Fails() && orvella::os::RealSeek(f, offset);
  }
  static bool Write(orvella::os::FileHandle f, const void* data, uint32_t size) {
    return !Fails() && orvella::os::RealWrite(f, data, size);
  }
  static bool Free(orvella::os::FileHandle, const wchar_t*, uint64_t* bytes) {
    *bytes = kAmpleFreeBytes;
    return true;
  }
  static bool Ntfs(const wchar_t*) { return true; }

  uint64_t first_;
  uint64_t calls_ = 0;
};

RunLog CaptureWithFault(const Flavour& f, const fs::path& file, uint64_t call,
                        FaultInjector::Mode mode, Host host, bool* fired) {
  FaultInjector injector;
  injector.SetFreeBytes(kAmpleFreeBytes);
  injector.SetNtfs(true);
  if (call != 0) injector.FailCall(call, mode);
  RunLog run = Capture(
      f, file, [&] { return injector.calls(); }, host);
  if (fired) *fired = injector.fired();
  return run;
}

class IoFaults : public testing::TestWithParam<Flavour> {};

TEST_P(IoFaults, EveryCallFailsAndWritesShortInTurn) {
  const Flavour& f = GetParam();
  TempDir dir;
  fs::path file = dir.file("capture.avi");

  RunLog baseline = CaptureWithFault(f, file, 0, FaultInjector::kNone, Host::kWritesOn, nullptr);
  std::vector<uint32_t> all;
  for (uint32_t i = 0; i < f.samples; ++i) all.push_back(i);
  ASSERT_TRUE(baseline.opened);
  ASSERT_EQ(std::vector<uint32_t>(f.samples, ORVELLA_WRITTEN), baseline.results);
  ASSERT_TRUE(baseline.closed);
  ASSERT_TRUE(HoldsAccepted(f, file, all));
  ASSERT_EQ(f.segments, avicheck::CheckFile(file.string(), avicheck::FormatLevel()).segments);
  // Two writes per sample and a third for the pad byte of an odd one; a
  // rollover adds the new segment's headers and the checkpoint; nothing else.
  uint64_t rollovers = 0;
  std::vector<bool> inRollover(baseline.callsAfterClose + 1, false);
  for (size_t i = 0; i < baseline.results.size(); ++i) {
    uint64_t calls = baseline.callsAfter[i] - baseline.CallsBefore(i);
    uint32_t n = static_cast<uint32_t>(i);
    ASSERT_TRUE(calls == ChunkWrites(f, n) || calls > SampleCalls(f, n)) << "sample " << i;
    if (calls <= SampleCalls(f, n)) continue;
    ++rollovers;
    for (uint64_t k = baseline.CallsBefore(i) + 1; k <= baseline.callsAfter[i]; ++k)
      inRollover[k] = true;
  }
  ASSERT_EQ(f.segments - 1, rollovers);
  const uint64_t captureCalls = baseline.CallsBeforeClose();
  const uint64_t totalCalls = baseline.callsAfterClose;

  std::vector<std::string> findings;
  uint64_t runs = 0;
  auto judge = [&](const std::string& label, const RunLog& run, std::vector<uint64_t> failing) {
    ++runs;
    std::string problem = Judge(f, file, run, failing);
    if (!problem.empty()) findings.push_back(label + ": " + problem);
  };
  const FaultInjector::Mode modes[] = {FaultInjector::kFail, FaultInjector::kShort};
  // Where process starts and file calls are slow (Wine), the compressed
  // captures' chunk calls are sampled; open, rollovers and close never are.
  const uint64_t stride = f.compressed ? ORVELLA_COMPRESSED_SWEEP_STRIDE : 1;
  uint64_t sampled = 0;
  for (uint64_t k = 1; k <= totalCalls; ++k) {
    if (k > baseline.callsAfterOpen && k <= captureCalls && !inRollover[k] && k % stride != 0) {
      ++sampled;
      continue;
    }
    for (FaultInjector::Mode mode : modes) {
      const char* modeName = mode == FaultInjector::kFail ? "fails" : "writes short";
      for (Host host : {Host::kWritesOn, Host::kStopsAtFailure}) {
        // Past capture the host's policy changes nothing.
        if (host == Host::kStopsAtFailure && k > captureCalls) continue;
        bool fired = false;
        RunLog run = CaptureWithFault(f, file, k, mode, host, &fired);
        std::ostringstream label;
        label << "call " << k << " " << modeName
              << (host == Host::kWritesOn ? ", host writes on" : ", host stops");
        if (!fired) findings.push_back(label.str() + ": the call never came");
        judge(label.str(), run, {k});
      }
    }
    if (k < captureCalls) {
      TwoFailingCalls injector(k);
      RunLog run = Capture(
          f, file, [&] { return injector.calls(); }, Host::kWritesOn);
      std::ostringstream label;
      label << "calls " << k << " and " << k + 1 << " fail";
      judge(label.str(), run, {k, k + 1});
    }
  }

  std::cout << "[ figures  ] " << f.name << ": " << totalCalls << " calls (" << captureCalls
            << " during capture), each failed in turn";
  if (sampled != 0) std::cout << " but " << sampled << " chunk calls left out (1 in " << stride << " kept)";
  std::cout << ", " << runs << " runs, " << findings.size() << " findings\n";
  std::ostringstream first;
  for (size_t i = 0; i < findings.size() && i < 12; ++i) first << "  " << findings[i] << "\n";
  EXPECT_TRUE(findings.empty()) << findings.size() << " of " << runs << " runs went wrong:\n"
                                << first.str();
}

// The first chunk of a new segment fails and the host closes at once: the
// segment holds nothing, and the file must still close valid with every
// sample before it.
TEST(IoFaultRegression, FirstChunkOfANewSegmentFailsThenClose) {
  const Flavour& f = kFlavours[1];
  TempDir dir;
  fs::path file = dir.file("capture.avi");
  RunLog baseline = CaptureWithFault(f, file, 0, FaultInjector::kNone, Host::kWritesOn, nullptr);
  for (size_t i = 0; i < baseline.results.size(); ++i) {
    uint32_t n = static_cast<uint32_t>(i);
    if (baseline.callsAfter[i] - baseline.CallsBefore(i) <= SampleCalls(f, n)) continue;  // no rollover
    // The chunk's header and data writes.
    for (uint64_t call : {baseline.CallsBefore(i) + 7, baseline.CallsBefore(i) + 8}) {
      RunLog run =
          CaptureWithFault(f, file, call, FaultInjector::kFail, Host::kStopsAtFailure, nullptr);
      ASSERT_EQ(i + 1, run.results.size());
      EXPECT_EQ(ORVELLA_WRITE_FAILED, run.results.back());
      EXPECT_TRUE(run.closed) << "sample " << i << ", call " << call;
      std::vector<uint32_t> before;
      for (uint32_t j = 0; j < i; ++j) before.push_back(j);
      EXPECT_TRUE(HoldsExactly(file, before)) << "sample " << i << ", call " << call;
    }
  }
}

// The calls of the writer's helper thread (a rollover's checkpoint written
// at offsets, its flush in SYNC mode, the blocks reserved ahead on ext4)
// fail in turn, and again write short. As on the caller's thread, a failed
// checkpoint or reservation costs no sample: every Write says 0, Close
// writes the index the checkpoint could not, and the file holds every
// sample. With Close's own writes failing too, Close says false and
// recovery gives every sample back. Only calls off the host's thread are
// counted and failed.
class HelperCalls {
 public:
  HelperCalls(uint64_t failAt, FaultInjector::Mode mode)
      : failAt_(failAt), mode_(mode), host_(std::this_thread::get_id()) {
    self_ = this;
    hooks_ = {};
    hooks_.write = &Write;
    hooks_.writeAt = &WriteAt;
    hooks_.reserve = &Reserve;
    hooks_.sync = &Sync;
    hooks_.freeBytes = &Free;
    hooks_.volumeIsNtfs = &Ntfs;
    orvella::os::InstallHooks(&hooks_);
  }
  ~HelperCalls() {
    orvella::os::InstallHooks(nullptr);
    self_ = nullptr;
  }
  HelperCalls(const HelperCalls&) = delete;
  HelperCalls& operator=(const HelperCalls&) = delete;
  uint64_t calls() const { return calls_; }
  uint64_t reservations() const { return reservations_; }
  uint64_t syncs() const { return syncs_; }
  bool fired() const { return fired_; }
  // From here on the host's own writes fail (Close's).
  void FailHostWrites() { hostFails_ = true; }

 private:
  bool OffHost() const { return std::this_thread::get_id() != host_; }
  // Whether this helper call fails.
  bool Fails() {
    if (!OffHost()) return false;
    if (++calls_ != failAt_) return false;
    fired_ = true;
    return true;
  }
  static bool Write(orvella::os::FileHandle f, const void* data, uint32_t size) {
    if (!self_->OffHost() && self_->hostFails_) return false;
    return orvella::os::RealWrite(f, data, size);
  }
  static bool WriteAt(orvella::os::FileHandle f, uint64_t offset, const void* data, uint32_t size) {
    if (!self_->OffHost() && self_->hostFails_) return false;
    if (self_->Fails()) {
      if (self_->mode_ == FaultInjector::kShort && size > 1)
        orvella::os::RealWriteAt(f, offset, data, size - 1, offset + size - 1);
      return false;
    }
    return orvella::os::RealWriteAt(f, offset, data, size, offset + size);
  }
  static bool Reserve(orvella::os::FileHandle f, uint64_t offset, uint64_t length) {
    if (self_->OffHost()) ++self_->reservations_;
    return !self_->Fails() && orvella::os::RealReserve(f, offset, length);
  }
  static bool Sync(orvella::os::FileHandle f) {
    if (self_->OffHost()) ++self_->syncs_;
    return !self_->Fails() && orvella::os::RealSync(f);
  }
  static bool Free(orvella::os::FileHandle, const wchar_t*, uint64_t* bytes) {
    *bytes = kAmpleFreeBytes;
    return true;
  }
  static bool Ntfs(const wchar_t*) { return true; }

  static inline HelperCalls* self_ = nullptr;
  orvella::os::Hooks hooks_;
  uint64_t failAt_;
  FaultInjector::Mode mode_;
  std::thread::id host_;
  // The helper's, read by the host after Close (which waits for it).
  uint64_t calls_ = 0, reservations_ = 0, syncs_ = 0;
  bool fired_ = false;
  bool hostFails_ = false;
};

struct HelperRun {
  bool opened = false, closed = false;
  std::vector<uint32_t> results;
  uint64_t calls = 0, reservations = 0, syncs = 0;
  bool fired = false;
};

HelperRun CaptureWithHelperFault(const Flavour& f, const fs::path& file, bool sync, uint64_t call,
                                 FaultInjector::Mode mode, bool closeFails) {
  HelperRun run;
  HelperCalls hooks(call, mode);
  Orvella::Param* param = MakeParam(f.openDml);
  IOrvella* writer = CreateOrvella();
  if (sync) OrvellaSetDurability(writer, ORVELLA_DURABILITY_SYNC);
  run.opened = writer->Open(file.wstring().c_str(), *param);
  for (uint32_t i = 0; run.opened && i < f.samples; ++i) {
    std::vector<uint8_t> bytes = SampleBytes(i);
    run.results.push_back(writer->Write(bytes.data(), SampleSize(i), SampleStream(i)));
  }
  if (closeFails) hooks.FailHostWrites();
  run.closed = writer->Close();
  run.calls = hooks.calls();
  run.reservations = hooks.reservations();
  run.syncs = hooks.syncs();
  run.fired = hooks.fired();
  writer->Release();
  param->Release();
  return run;
}

class HelperFaults : public testing::TestWithParam<Flavour> {};

TEST_P(HelperFaults, EveryHelperCallFailsInTurnAndCostsNoSample) {
  const Flavour& f = GetParam();
  TempDir dir;
  fs::path file = dir.file("capture.avi");
  std::vector<uint32_t> all;
  for (uint32_t i = 0; i < f.samples; ++i) all.push_back(i);
  uint64_t runs = 0;
  std::vector<std::string> findings;
  for (bool sync : {false, true}) {
    HelperRun baseline = CaptureWithHelperFault(f, file, sync, 0, FaultInjector::kNone, false);
    ASSERT_TRUE(baseline.opened && baseline.closed);
    ASSERT_TRUE(HoldsExactly(file, all));
    if (orvella::os::PositionedWriteKeepsPosition() && f.openDml) {
      ASSERT_GT(baseline.calls, baseline.reservations) << "no checkpoint on the helper";
    }
    if (sync && f.openDml && orvella::os::PositionedWriteKeepsPosition()) {
      ASSERT_EQ(f.segments - 1, baseline.syncs) << "a flush for each checkpoint";
    }
    std::cout << "[ figures  ] " << f.name << (sync ? " SYNC" : " CACHE") << ": " << baseline.calls
              << " helper calls (" << baseline.reservations << " reservations, " << baseline.syncs
              << " flushes)\n";
    for (uint64_t k = 1; k <= baseline.calls; ++k) {
      for (FaultInjector::Mode mode : {FaultInjector::kFail, FaultInjector::kShort}) {
        for (bool closeFails : {false, true}) {
          ++runs;
          std::ostringstream label;
          label << (sync ? "SYNC" : "CACHE") << " helper call " << k
                << (mode == FaultInjector::kFail ? " fails" : " writes short")
                << (closeFails ? ", Close's writes fail" : "");
          HelperRun run = CaptureWithHelperFault(f, file, sync, k, mode, closeFails);
          std::string problem;
          if (!run.fired) problem = "the call never came";
          else if (!run.opened) problem = "Open returned false";
          else if (run.results != std::vector<uint32_t>(f.samples, ORVELLA_WRITTEN))
            problem = "a Write did not say 0";
          else if (run.closed == closeFails)
            problem = closeFails ? "Close returned true" : "Close returned false";
          if (problem.empty() && closeFails) {
            OrvellaRecoveryReport report;
            int result = OrvellaRecoverFile(file.string().c_str(), 0, &report);
            if (result != ORVELLA_RECOVERED && result != ORVELLA_RECOVERY_COMPLETE)
              problem = "recovery gave " + std::to_string(result) + ": " + report.message;
          }
          if (problem.empty()) {
            testing::AssertionResult holds = HoldsExactly(file, all);
            if (!holds) problem = std::string("file: ") + holds.message();
          }
          if (!problem.empty()) findings.push_back(label.str() + ": " + problem);
        }
      }
    }
  }
  std::cout << "[ figures  ] " << f.name << ": " << runs << " runs, " << findings.size()
            << " findings\n";
  std::ostringstream first;
  for (size_t i = 0; i < findings.size() && i < 12; ++i) first << "  " << findings[i] << "\n";
  EXPECT_TRUE(findings.empty()) << findings.size() << " of " << runs << " runs went wrong:\n"
                                << first.str();
}

INSTANTIATE_TEST_SUITE_P(Flavours, HelperFaults, testing::Values(kFlavours[0], kFlavours[1]),
                         [](const testing::TestParamInfo<Flavour>& info) {
                           return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Flavours, IoFaults, testing::ValuesIn(kFlavours),
                         [](const testing::TestParamInfo<Flavour>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace reliability
