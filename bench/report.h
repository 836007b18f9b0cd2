// The tables: one per workload and target for times and memory, one for
// system calls and instructions per sample.
#ifndef ORVELLA_BENCH_REPORT_H
#define ORVELLA_BENCH_REPORT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "readback.h"
#include "runner.h"

namespace bench {

struct WriterRuns {
  std::string writer;
  std::string unavailable;          // why the writer did not run, or ""
  std::vector<TimedRun> rounds;     // one per counted round
  std::vector<Readback> readbacks;  // files read back, when asked
};

struct TargetReport {
  std::string workload;
  std::string target;  // tmpfs, disk
  std::string where;   // folder and file system
  uint64_t frames = 0;
  uint64_t chunks = 0;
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
// One table over the capture lengths: close time and peak memory.
std::string FormatLengths(const std::vector<TargetReport>& lengths);
// The segment wall: capture, close, memory and what ffprobe reads back.
std::string FormatWall(const TargetReport& wall);
// The readers' time and peak memory per file.
std::string FormatReadbacks(const std::vector<Readback>& files, const std::string& note);

// Figures the tables give, as numbers; NaN where there is none.
const WriterRuns* FindRuns(const TargetReport& r, const char* writer);
double Median(std::vector<double> v);
double MedianCapture(const WriterRuns& w);
double MedianClose(const WriterRuns& w);
double MinClose(const WriterRuns& w);
double MaxClose(const WriterRuns& w);
double PeakRssMiB(const WriterRuns& w);
// Median over the rounds in which both ran of a's time over b's.
double PairedRatio(const WriterRuns& a, const WriterRuns* b, bool withClose);
std::string Fixed(double value, int digits);

}  // namespace bench

#endif
