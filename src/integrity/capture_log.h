// The capture log: one JSON object a line beside the capture, telling its
// open, each segment begun and each checkpoint, each warning and error with
// its frame and byte position, each run of dropped frames, the free space
// at intervals and the close with its result (docs/capture-log.md). Each
// line is handed to the system before the write that caused it returns, so
// a killed capture's log tells everything that reached its file.
#ifndef ORVELLA_INTEGRITY_CAPTURE_LOG_H
#define ORVELLA_INTEGRITY_CAPTURE_LOG_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "../format/stream_description.h"
#include "../platform/os.h"
#include "chunk_observer.h"

namespace orvella {

class CaptureLog : public ChunkObserver {
 public:
  // Opens path to append (created when missing) and writes the open line;
  // null with *why set when it cannot.
  static std::unique_ptr<CaptureLog> Create(const wchar_t* path, const StreamDescription& d,
                                            const char** why);
  ~CaptureLog() override;

  void OnChunk(uint8_t, const void*, uint32_t) override {}
  void OnWrite(const WriteEvent& e) override;
  void OnDroppedRun(uint8_t stream, uint32_t count, uint32_t written, int status) override;
  void OnOpenFailed(const char* why) override;
  bool OnClose(bool closed) override;

 private:
  CaptureLog(os::FileHandle file, std::unique_ptr<wchar_t[]> folder, uint8_t streams);
  // Appends the line (a JSON object without its braces' closing) with the
  // time in front.
  void Line(const std::string& event, const std::string& fields);
  void FreeSpace(uint64_t position);

  os::FileHandle file_;
  std::unique_ptr<wchar_t[]> folder_;  // for the free space of its volume
  std::vector<uint64_t> chunks_;       // per stream, dropped frames included
  uint64_t dropped_ = 0;
  uint32_t segments_ = 1;
  uint64_t position_ = 0;
  uint64_t nextSpaceCheck_ = 0;  // milliseconds
  uint32_t warnings_ = 0, errors_ = 0;
  bool failed_ = false;
};

// The time now as the log writes it: "2027-01-03T00:40:01.123Z".
std::string LogTime();
// text as the inside of a JSON string.
std::string JsonEscape(const char* text);

}  // namespace orvella

#endif
