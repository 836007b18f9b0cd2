// The records a C writer keeps beside its captures when the host asks:
// which (the frame checksum file, with its path and hash), and the
// observers of the file open now.
#ifndef ORVELLA_INTEGRITY_WRITER_RECORDS_H
#define ORVELLA_INTEGRITY_WRITER_RECORDS_H

#include <stdint.h>
#include <wchar.h>

#include <memory>
#include <vector>

#include "../format/stream_description.h"
#include "chunk_observer.h"
#include "digest.h"

namespace orvella {

class WriterRecords {
 public:
  // Null path: no checksum file for the files opened later.
  void SetFrameHashes(std::unique_ptr<wchar_t[]> path, DigestKind kind) {
    hashPath_ = std::move(path);
    hashKind_ = kind;
  }
  // Before the capture is created: the records for it. False with *why
  // when one cannot be created (nothing is kept then).
  bool Open(const StreamDescription& d, const char** why);
  // Each chunk the capture file holds now (size 0: a dropped frame).
  void Chunk(uint8_t stream, const void* data, uint32_t size) {
    for (size_t i = 0; i < observers_.size(); ++i) observers_[i]->OnChunk(stream, data, size);
  }
  // The capture was closed (closed: completely). False when a record could
  // not be completed.
  bool Close(bool closed);

 private:
  std::unique_ptr<wchar_t[]> hashPath_;
  DigestKind hashKind_ = DigestKind::kMd5;
  std::vector<std::unique_ptr<ChunkObserver>> observers_;
};

}  // namespace orvella

#endif
