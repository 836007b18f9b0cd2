// The captured process of the kill test: kill_child FILE PAUSE_AT. Writes
// 'a' on standard output for each sample Write acknowledged, 'p' when it
// stops after PAUSE_AT samples (then waits to be killed; -1: never), 'c'
// before Close and 'd' after it.
#include "kill_samples.h"
#include "orvella.h"
#include "support/kill_child.h"

using namespace recovery_test;

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  long pauseAt = orvella_test::PauseAt(argv[2]);
  Orvella::Param* param = KillParam();
  IOrvella* writer = CreateOrvella();
  if (!param || !writer || !writer->Open(argv[1], *param)) return 1;
  for (uint32_t i = 0; i < kKillSamples; ++i) {
    if (static_cast<long>(i) == pauseAt) orvella_test::WaitToBeKilled();
    std::vector<uint8_t> data = KillBytes(i);
    unsigned result = writer->Write(data.data(), KillSize(i), KillStream(i));
    if (result != ORVELLA_WRITTEN) return 1;
    orvella_test::Tell('a');
  }
  orvella_test::Tell('c');
  bool closed = writer->Close();
  orvella_test::Tell('d');
  writer->Release();
  param->Release();
  return closed ? 0 : 1;
}
