// What the C writer tells the records kept beside a capture (frame
// checksums, the capture log) about each chunk it handed to the file.
//
// Contract: the calls come from the one thread that hands chunks to the
// file (the host's thread today, a writer thread when there is one), in
// file order, after the chunk is in the system's hands; an observer owns
// its own files and waits for nothing but its own writes.
#ifndef ORVELLA_INTEGRITY_CHUNK_OBSERVER_H
#define ORVELLA_INTEGRITY_CHUNK_OBSERVER_H

#include <stdint.h>

namespace orvella {

// What one write did: its status (an ORVELLA_* number; the chunk is in the
// file when it is ORVELLA_OK or a warning), the writer's sentence for an
// error, and where the file stands after it.
struct WriteEvent {
  uint8_t stream;
  uint32_t size;  // 0: a dropped frame
  int status;
  const char* message;
  uint64_t position;  // bytes from the start of the file
  uint32_t segments;  // RIFF segments begun so far
};

class ChunkObserver {
 public:
  virtual ~ChunkObserver() {}
  // A chunk of stream is in the file; size 0 is a dropped frame.
  virtual void OnChunk(uint8_t stream, const void* data, uint32_t size) = 0;
  // After every write, whatever its status, before the host learns it.
  virtual void OnWrite(const WriteEvent&) {}
  // A call for count dropped frames ended: written of them are in the file.
  virtual void OnDroppedRun(uint8_t, uint32_t, uint32_t, int) {}
  // The capture file could not be created after all (why: a sentence);
  // nothing else comes.
  virtual void OnOpenFailed(const char*) {}
  // The capture file was closed (closed: every header and index written).
  // False when the observer's own record could not be completed.
  virtual bool OnClose(bool closed) = 0;
};

}  // namespace orvella

#endif
