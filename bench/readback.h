// Reading a finished file back with outside programs: the validator and
// the inspector of this project, and ffprobe as a reader of another. Each
// is timed, and its peak memory taken, as a process of its own.
#ifndef ORVELLA_BENCH_READBACK_H
#define ORVELLA_BENCH_READBACK_H

#include <stdint.h>

#include <string>
#include <vector>

#include "runner.h"

namespace bench {

struct ReaderRun {
  std::string reader;  // avivalidate, aviinspect, ffprobe
  ToolRun run;
  std::string result;  // the verdict, the frame count, or what went wrong
};

struct Readback {
  std::string label;  // what the file is
  uint64_t bytes = 0;
  uint64_t chunks = 0;
  int segments = -1;  // RIFF lists in the file
  // Packets ffprobe counted per stream type, -1 when it could not tell.
  int64_t videoPackets = -1;
  int64_t audioPackets = -1;
  std::vector<ReaderRun> readers;
};

class Readers {
 public:
  // toolsDir: where avivalidate and aviinspect were built.
  explicit Readers(const std::string& toolsDir);

  // Why the validator and inspector will not run, or "".
  const std::string& toolsMissing() const { return toolsMissing_; }
  bool haveFfprobe() const { return ffprobe_; }

  // Segments and ffprobe's packet counts; with tools, the validator and
  // the inspector too.
  Readback Read(const std::string& path, const std::string& label, uint64_t chunks,
                bool withTools) const;

 private:
  std::string validate_, inspect_;
  std::string toolsMissing_;
  // The validator checks the library's own layout too when it can.
  bool strict_ = false;
  bool ffprobe_;
};

// RIFF lists one after another from the start of the file; -1 when the
// file cannot be read.
int CountRiffs(const std::string& path);

}  // namespace bench

#endif
