// Repair of another writer's broken AVI file: the chunks are found by a
// scan, and the indexes, lengths and sizes that describe them are rebuilt.
// The entry point the recovery program calls for a file it did not write.
#ifndef ORVELLA_TOOLS_AVIREPAIR_REPAIR_H
#define ORVELLA_TOOLS_AVIREPAIR_REPAIR_H

#include <stdint.h>

#include <string>
#include <vector>

namespace avirepair {

struct RepairRequest {
  std::string path;
  std::string output;       // empty: in place
  std::string headersFrom;  // empty: the file's own header list
  bool check = false;       // say what would be done, write nothing
  // Cut sample chunks that lie behind the data the repair keeps (without
  // it such a file is left unchanged).
  bool force = false;
};

// Exit statuses of the programs that call this.
enum RepairStatus {
  kRepaired = 0,
  kNotRepaired = 1,  // the file is left unchanged
  kBadArguments = 2,
  kAlreadySound = 3,  // nothing to do, the file is left unchanged
};

struct StreamReport {
  std::string type;   // fccType
  std::string codec;  // biCompression or handler, or the audio format tag
  uint64_t chunks = 0;
  uint64_t bytes = 0;
  uint64_t keyFrames = 0;
  std::string keyFrameRule;
  bool keyFramesAssumed = false;     // the codec is unknown: every chunk marked
  bool droppedPartialChunk = false;  // its last chunk was cut short, and is cut off
  uint32_t oldLength = 0;
  uint32_t newLength = 0;
};

struct Report {
  std::string path;
  std::string layout;  // "AVI 1.0" or "OpenDML, N segments"
  std::vector<StreamReport> streams;
  std::vector<std::string> dropped;  // what the repair leaves out or cuts
  std::vector<std::string> changes;  // fields, sizes and index chunks written
  std::string verdict;               // one line: what happened, or why not
};

// Never throws. RepairStatus as an int.
int RepairForeignFile(const RepairRequest& request, Report& report);

// The report as lines for a person.
std::string FormatReport(const Report& report);

}  // namespace avirepair

#endif
