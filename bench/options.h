// What a run of orvella_bench measures, from its command line.
#ifndef ORVELLA_BENCH_OPTIONS_H
#define ORVELLA_BENCH_OPTIONS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace bench {

struct Options {
  std::vector<std::string> workloads;  // throughput workloads, W1-10m to W3
  std::vector<std::string> lengths;    // capture lengths, DV-10m to DV-24h
  std::vector<std::string> targets = {"tmpfs", "disk"};
  std::vector<std::string> writers;
  std::string tmpfsDir = "/dev/shm";
  std::string diskDir = "/var/tmp";
  std::string toolsDir;  // avivalidate and aviinspect; "" = next to this program
  int rounds = 5;
  int lengthRounds = 0;  // 0: as many as rounds
  int warmup = 1;
  unsigned seed = 1;
  uint64_t frames = 0;
  uint64_t smallFrames = 0;
  uint32_t wallSegments = 1022;
  // tmpfs is memory: a throughput file larger than this is written to the
  // disk only.
  uint64_t tmpfsLimitMiB = 4608;
  bool timing = true;
  bool trace = true;
  bool callgrind = true;
  bool readers = true;
  bool smoke = false;
  std::string out;
};

extern const char kUsage[];

// False on a usage error.
bool ParseOptions(int argc, char** argv, Options* o);

}  // namespace bench

#endif
