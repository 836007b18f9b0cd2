// The captured process of the kill test: kill_child FILE PAUSE_AT. Writes
// 'a' on standard output for each sample Write acknowledged, 'p' when it
// stops after PAUSE_AT samples (then waits to be killed; -1: never), 'c'
// before Close and 'd' after it.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "kill_samples.h"
#include "orvella.h"

using namespace recovery_test;

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  long pauseAt = strtol(argv[2], 0, 10);
  Orvella::Param* param = KillParam();
  IOrvella* writer = CreateOrvella();
  if (!param || !writer || !writer->Open(argv[1], *param)) return 1;
  for (uint32_t i = 0; i < kKillSamples; ++i) {
    if (static_cast<long>(i) == pauseAt) {
      putchar('p');
      fflush(stdout);
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::vector<uint8_t> data = KillBytes(i);
    unsigned result = writer->Write(data.data(), KillSize(i), KillStream(i));
    if (result != ORVELLA_WRITTEN) return 1;
    putchar('a');
    fflush(stdout);
  }
  putchar('c');
  fflush(stdout);
  bool closed = writer->Close();
  putchar('d');
  fflush(stdout);
  writer->Release();
  param->Release();
  return closed ? 0 : 1;
}
