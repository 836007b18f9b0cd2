// The tables: one per workload and target for times and memory, one for
// system calls and instructions per sample.
#ifndef ORVELLA_BENCH_REPORT_H
#define ORVELLA_BENCH_REPORT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "runner.h"

namespace bench {

struct WriterRuns {
  std::string writer;
  std::string unavailable;       // why the writer did not run, or ""
  std::vector<TimedRun> rounds;  // one per counted round
};

struct TargetReport {
  std::string workload;
  std::string target;  // tmpfs, disk
  std::string where;   // folder and file system
  uint64_t frames = 0;
  uint64_t streamBytes = 0;
  int rounds = 0;
  std::string skipped;  // why the target was not measured, or ""
  std::vector<WriterRuns> writers;
};

struct CostReport {
  std::string workload;
  uint64_t frames = 0;
  uint64_t chunks = 0;
  bool hasVideo = false;
  std::vector<std::string> writers;
  std::vector<TraceRun> traces;          // parallel to writers; empty without strace
  std::vector<CallgrindRun> callgrinds;  // parallel to writers; empty without valgrind
};

const char* WriterLabel(const std::string& writer);
std::string FormatTarget(const TargetReport& report);
std::string FormatCosts(const std::vector<CostReport>& reports);

}  // namespace bench

#endif
