// The measurements: paired rounds of every writer on a target, the
// system call and instruction counts, and single runs whose files are
// read back before they are deleted.
#ifndef ORVELLA_BENCH_BENCH_H
#define ORVELLA_BENCH_BENCH_H

#include <functional>
#include <string>
#include <vector>

#include "options.h"
#include "readback.h"
#include "report.h"
#include "workload.h"

namespace bench {

struct Scratch {
  std::string target;  // tmpfs, disk
  std::string dir;
};

class Bench {
 public:
  Bench(const Options& o, std::string self, std::string module);
  ~Bench();
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // A fresh folder per target; false when there is none to write to.
  bool PrepareTargets();
  std::string Header(const std::string& command) const;

  // Sees a counted round's file before it is deleted.
  typedef std::function<void(const std::string& writer, const std::string& path, WriterRuns* runs)>
      Inspector;

  // Paired rounds in shuffled order of the given writers (those chosen on
  // the command line among them), frames of w each.
  TargetReport RunTarget(const Workload& w, const Scratch& s, uint64_t frames, int rounds,
                         int warmup, const std::vector<std::string>& writers,
                         const Inspector& inspect = Inspector());
  CostReport RunCosts(const Workload& w, uint64_t frames, bool trace, bool callgrind);
  // One OpenDML capture of frames of w, read back, deleted.
  Readback WriteAndRead(const Workload& w, const Scratch& s, uint64_t frames,
                        const std::string& label, const Readers& readers);

  const std::vector<Scratch>& scratch() const { return scratch_; }
  // tmpfs when there is one, else the disk.
  const Scratch& Memory() const { return scratch_.front(); }
  const Options& options() const { return o_; }
  int failures() const { return failures_; }

 private:
  std::vector<std::string> Chosen(const std::vector<std::string>& writers) const;

  const Options& o_;
  std::string self_;
  std::string module_;
  std::vector<Scratch> scratch_;
  int failures_ = 0;
};

// Every writer, in the order of the tables.
const std::vector<std::string>& AllWriters();

}  // namespace bench

#endif
