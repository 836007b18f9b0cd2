#include "writer_records.h"

#include "frame_hash_file.h"

namespace orvella {

bool WriterRecords::Open(const StreamDescription& d, const char** why) {
  observers_.clear();
  if (hashPath_) {
    std::unique_ptr<FrameHashFile> hashes = FrameHashFile::Create(hashPath_.get(), d, hashKind_, why);
    if (!hashes) return false;
    observers_.push_back(std::move(hashes));
  }
  return true;
}

bool WriterRecords::Close(bool closed) {
  bool ok = true;
  for (size_t i = 0; i < observers_.size(); ++i) ok = observers_[i]->OnClose(closed) && ok;
  observers_.clear();
  return ok;
}

}  // namespace orvella
