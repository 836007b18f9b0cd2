#include "writer_records.h"

#include "../../include/orvella_c.h"
#include "capture_log.h"
#include "frame_hash_file.h"

namespace orvella {

bool WriterRecords::Open(const StreamDescription& d, const char** why) {
  observers_.clear();
  // The log first: it tells of the open, before the first chunk is hashed.
  if (logPath_) {
    std::unique_ptr<CaptureLog> log = CaptureLog::Create(logPath_.get(), d, why);
    if (!log) return false;
    observers_.push_back(std::move(log));
  }
  if (hashPath_) {
    std::unique_ptr<FrameHashFile> hashes = FrameHashFile::Create(hashPath_.get(), d, hashKind_, why);
    if (!hashes) {
      OpenFailed(*why);
      return false;
    }
    observers_.push_back(std::move(hashes));
  }
  return true;
}

void WriterRecords::Wrote(const AviFile& file, uint8_t stream, const void* data, uint32_t size,
                          int status, const char* message) {
  if (observers_.empty()) return;
  const bool written = status == ORVELLA_OK || ORVELLA_IS_WARNING(status);
  const WriteEvent e = {stream, size, status, message, file.writePosition(), file.segmentCount()};
  for (size_t i = 0; i < observers_.size(); ++i) {
    if (written) observers_[i]->OnChunk(stream, data, size);
    observers_[i]->OnWrite(e);
  }
}

void WriterRecords::OpenFailed(const char* why) {
  for (size_t i = 0; i < observers_.size(); ++i) observers_[i]->OnOpenFailed(why);
  observers_.clear();
}

bool WriterRecords::Close(bool closed) {
  bool ok = true;
  for (size_t i = 0; i < observers_.size(); ++i) ok = observers_[i]->OnClose(closed) && ok;
  observers_.clear();
  return ok;
}

}  // namespace orvella
