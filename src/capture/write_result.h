// What a capture file did with one sample. Each interface numbers these for
// its hosts in one function with a case for every result and no default, so
// a result added here does not compile until both number it.
#ifndef ORVELLA_CAPTURE_WRITE_RESULT_H
#define ORVELLA_CAPTURE_WRITE_RESULT_H

#include <stdint.h>

namespace orvella {

enum class WriteResult : uint8_t {
  // The sample is in the file.
  kWritten,
  kDiskFull,         // free space is below the floor: the host should close
  kFileSystemLimit,  // a volume without files past 4 GiB, the file near 4000 MiB
  kAvi1Limit,        // an AVI 1.0 file near its 2 GiB segment wall
  // The sample is not in the file (and not in its index).
  kFailed,           // an I/O error, memory, or a size the 32-bit fields cannot hold
  kNoSegment,        // no new OpenDML segment can start
  kInvalidArgument,  // no such stream, no data, or an empty chunk
  kNotOpen,          // the file has no segment to take it
};

inline bool IsWritten(WriteResult r) { return r <= WriteResult::kAvi1Limit; }
// Written, with a limit reached.
inline bool IsWarning(WriteResult r) { return r != WriteResult::kWritten && IsWritten(r); }

}  // namespace orvella

#endif
