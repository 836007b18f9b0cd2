// Every allocation of a repair fails in turn, through both interfaces: no
// exception may leave the library, the report must say what the call
// returns, a repair that went through must give the bytes of one that met
// no failure, and one that failed must leave a file that a repair run again
// makes exactly that.
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "alloc_sweep.h"
#include "failing_allocator.h"
#include "orvella.h"
#include "orvella_c.h"
#include "support/test_support.h"

namespace reliability {
namespace {

namespace fa = failing_allocator;
namespace fs = std::filesystem;

struct Flavour {
  const char* name;
  bool openDml;
  bool cInterface;
};
const Flavour kFlavours[] = {{"Avi1Cpp", false, false},
                             {"OpenDmlCpp", true, false},
                             {"Avi1C", false, true},
                             {"OpenDmlC", true, true}};
void PrintTo(const Flavour& f, std::ostream* os) { *os << f.name; }

// A capture of DV and stereo PCM as a killed process leaves it: copied
// while the writer still has it open, before Close.
std::vector<uint8_t> UnclosedCapture(const Flavour& f, const orvella_test::TempDir& dir) {
  const fs::path file = dir.file("live.avi");
  Orvella::Param* param = CreateParam(Orvella::DV, false, 720, 576, f.openDml);
  EXPECT_TRUE(param && param->SetAudioParam(2, 48000, 16, 0));
  IOrvella* writer = CreateOrvella();
  EXPECT_TRUE(writer && writer->Open(file.wstring().c_str(), *param));
  std::vector<uint8_t> frame(144000, 0x5A), audio(7680, 0x11);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(unsigned(ORVELLA_WRITTEN), writer->Write(frame.data(), uint32_t(frame.size()), 0));
    EXPECT_EQ(unsigned(ORVELLA_WRITTEN), writer->Write(audio.data(), uint32_t(audio.size()), 1));
  }
  std::vector<uint8_t> image = orvella_test::ReadAll(file);
  writer->Close();
  writer->Release();
  param->Release();
  return image;
}

// Plain data only: the harness allocates nothing while armed.
struct Outcome {
  bool escaped = false;
  int returned = 0;
  int reported = 0;
  char message[256] = {};
};

Outcome Repair(const Flavour& f, const std::wstring& wide, const std::string& narrow,
               uint64_t failAt) {
  Outcome o;
  OrvellaRecoveryReport cpp;
  orvella_recovery_report c;
  if (failAt) fa::Arm(failAt);
  try {
    if (f.cInterface) {
      o.returned = orvella_recover(narrow.c_str(), 0, &c);
      o.reported = c.status;
      memcpy(o.message, c.message, sizeof o.message);
    } else {
      o.returned = OrvellaRecoverFileW(wide.c_str(), 0, &cpp);
      o.reported = cpp.result;
      memcpy(o.message, cpp.message, sizeof o.message);
    }
  } catch (...) {
    o.escaped = true;
  }
  fa::Disarm();
  return o;
}

// The process's open file descriptors, where the system lists them (-1
// elsewhere): a repair that fails on the way must not keep the file open.
int OpenHandles() {
#ifdef _WIN32
  return -1;
#else
  std::error_code error;
  int n = 0;
  for (fs::directory_iterator i("/proc/self/fd", error), end; !error && i != end;
       i.increment(error))
    ++n;
  return error ? -1 : n;
#endif
}

class RecoveryAllocFaults : public testing::TestWithParam<Flavour> {};

TEST_P(RecoveryAllocFaults, EveryAllocationFailsInTurn) {
  const Flavour& f = GetParam();
  orvella_test::TempDir dir;
  const std::vector<uint8_t> unclosed = UnclosedCapture(f, dir);
  const fs::path file = dir.file("capture.avi");
  const std::wstring wide = file.wstring();
  const std::string narrow = file.u8string();
  const int repaired = f.cInterface ? ORVELLA_OK : ORVELLA_RECOVERED;

  orvella_test::WriteAll(file, unclosed);
  Outcome clean = Repair(f, wide, narrow, 0);
  ASSERT_EQ(repaired, clean.returned);
  const std::vector<uint8_t> expected = orvella_test::ReadAll(file);
  ASSERT_NE(unclosed, expected);
  const int handles = OpenHandles();

  Outcome o;
  std::vector<std::string> findings = SweepAllocations(
      f.name,
      [&](uint64_t failAt) {
        orvella_test::WriteAll(file, unclosed);
        o = Repair(f, wide, narrow, failAt);
      },
      [&](std::string* where) {
        *where = "the repair";
        if (o.escaped) return std::string("an exception left the library");
        if (handles >= 0 && OpenHandles() != handles)
          return "the file stayed open after the call returned " + std::to_string(o.returned) +
                 " (" + o.message + ")";
        if (o.reported != o.returned)
          return "returned " + std::to_string(o.returned) + " but the report says " +
                 std::to_string(o.reported);
        if (o.returned == repaired)
          return orvella_test::ReadAll(file) == expected ? std::string()
                                                         : std::string("repaired other bytes");
        Outcome again = Repair(f, wide, narrow, 0);
        if (again.returned != repaired || orvella_test::ReadAll(file) != expected)
          return "failed with " + std::to_string(o.returned) + " (" + o.message +
                 "), and a repair run again gave " + std::to_string(again.returned) + " (" +
                 again.message + ") and " + std::to_string(orvella_test::ReadAll(file).size()) +
                 " bytes, not " + std::to_string(expected.size());
        return std::string();
      });
  EXPECT_TRUE(findings.empty()) << FirstFindings(findings);
}

INSTANTIATE_TEST_SUITE_P(Flavours, RecoveryAllocFaults, testing::ValuesIn(kFlavours),
                         [](const testing::TestParamInfo<Flavour>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace reliability
