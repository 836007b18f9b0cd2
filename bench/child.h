// The writing process: one variant, one workload, one file, then a line of
// figures on stdout. The harness starts a fresh one per measurement.
#ifndef ORVELLA_BENCH_CHILD_H
#define ORVELLA_BENCH_CHILD_H

#include <stdint.h>

#include <string>

namespace bench {

// How the phases (open, capture, close) are marked for an outside observer.
enum class Probe { kNone, kTrace, kCallgrind };

struct ChildRequest {
  std::string writer;    // avi1, odml, raw, lavf, none
  std::string workload;  // a Workload name
  uint64_t frames = 0;
  std::string path;    // the output file
  std::string module;  // the libavformat writer module, for lavf
  Probe probe = Probe::kNone;
};

// Marks the phases for strace with a failing access() to this path plus
// the phase digit: 0 before Open, 1 after it, 2 after the last sample, 3
// after Close.
const char* const kTraceMark = "/orvella-bench-mark/";

// Exit status 0 when every call succeeded. Prints
// "result <ok> <open s> <capture s> <close s> <VmHWM KiB>".
int RunChild(const ChildRequest& request);

}  // namespace bench

#endif
