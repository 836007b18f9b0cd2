// The records a C writer keeps beside its captures when the host asks:
// which (the frame checksum file, with its path and hash; the capture log),
// and the observers of the file open now.
#ifndef ORVELLA_INTEGRITY_WRITER_RECORDS_H
#define ORVELLA_INTEGRITY_WRITER_RECORDS_H

#include <stdint.h>
#include <wchar.h>

#include <memory>
#include <vector>

#include "../capture/avi_file.h"
#include "../format/stream_description.h"
#include "chunk_observer.h"
#include "digest.h"

namespace orvella {

// No call throws: the capture goes on whatever its records meet, and Close
// says whether they are complete.
class WriterRecords {
 public:
  // Null path: no checksum file for the files opened later.
  void SetFrameHashes(std::unique_ptr<wchar_t[]> path, DigestKind kind) {
    hashPath_ = std::move(path);
    hashKind_ = kind;
  }
  // Null path: no capture log.
  void SetCaptureLog(std::unique_ptr<wchar_t[]> path) { logPath_ = std::move(path); }
  // A checksum file or a log is asked for.
  bool configured() const { return hashPath_ || logPath_; }
  // Before the capture is created: the records for it. False with *why
  // when one cannot be created (nothing is kept then).
  bool Open(const StreamDescription& d, const char** why);
  // Each write handed to the file, with its status (size 0: a dropped
  // frame), and where the file stands after it.
  void Wrote(const AviFile& file, uint8_t stream, const void* data, uint32_t size, int status,
             const char* message);
  // The end of a call for count dropped frames, written of them written.
  void DroppedRun(uint8_t stream, uint32_t count, uint32_t written, int status);
  // The capture could not be created: the records say so and end.
  void OpenFailed(const char* why);
  // The capture was closed (closed: completely). False when a record could
  // not be completed.
  bool Close(bool closed);

 private:
  bool OpenRecords(const StreamDescription& d, const char** why);
  std::unique_ptr<wchar_t[]> hashPath_;
  std::unique_ptr<wchar_t[]> logPath_;
  DigestKind hashKind_ = DigestKind::kMd5;
  std::vector<std::unique_ptr<ChunkObserver>> observers_;
  bool failed_ = false;  // a record met memory that ran out
};

}  // namespace orvella

#endif
