// Starts writing processes and reads back what they measured: plain (for
// times and memory), under strace (system calls per phase) and under
// callgrind (user-space instructions per phase).
#ifndef ORVELLA_BENCH_RUNNER_H
#define ORVELLA_BENCH_RUNNER_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "child.h"

namespace bench {

struct TimedRun {
  bool ok = false;
  double open = 0;      // seconds, part of capture
  double capture = 0;   // seconds from before Open to after the last sample
  double close = 0;     // seconds of Close (trailer, indexes)
  long peakRssKiB = 0;  // VmHWM of the writing process
  double userCpu = 0;   // seconds, from wait4
  double systemCpu = 0;
};

// System calls by name, per phase: open, capture, close.
struct TraceRun {
  bool ok = false;
  std::map<std::string, uint64_t> phase[3];
};

// User-space instructions per phase: open, capture, close; and the part of
// them spent in memcpy and memmove, which callgrind counts per byte moved
// (rep movsb) and so say more about copies than about code.
struct CallgrindRun {
  bool ok = false;
  uint64_t phase[3] = {0, 0, 0};
  uint64_t copy[3] = {0, 0, 0};
};

class Runner {
 public:
  // self: this program; module: the libavformat writer module or "".
  Runner(std::string self, std::string module, std::string scratch);

  TimedRun Timed(ChildRequest r) const;
  TraceRun Traced(ChildRequest r) const;
  CallgrindRun Callgrind(ChildRequest r) const;

 private:
  // Runs argv; collects stdout; fills the rusage-based fields of run.
  bool Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             std::string* out, TimedRun* run) const;
  std::vector<std::string> ChildArgs(const ChildRequest& r) const;

  std::string self_;
  std::string module_;
  std::string scratch_;
};

// An outside program (a reader) run to its end.
struct ToolRun {
  bool started = false;
  int exitCode = -1;
  double seconds = 0;   // wall time
  long peakRssKiB = 0;  // ru_maxrss: includes what the harness held when it forked
  std::string out;      // stdout, when kept
};

ToolRun RunTool(const std::vector<std::string>& argv, bool keepOutput);
bool ToolAvailable(const char* name);

}  // namespace bench

#endif
