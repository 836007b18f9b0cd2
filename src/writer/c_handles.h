// What the C interface's opaque handles hold, and the guard every entry
// point runs its body in.
#ifndef ORVELLA_WRITER_C_HANDLES_H
#define ORVELLA_WRITER_C_HANDLES_H

#include <new>
#include <memory>

#include "../../include/orvella_c.h"
#include "../capture/avi_file.h"
#include "../format/stream_description.h"
#include "../integrity/writer_records.h"
#include "../riff/file_metadata.h"
#include "chunk_handoff.h"

namespace orvella {
class WriteQueue;
}

struct orvella_desc {
  orvella::StreamDescription d;
  orvella::FileMetadata metadata;  // written by the metadata setters
  char message[256];
};

namespace orvella {
class Recording;
}

struct orvella_writer {
  std::unique_ptr<orvella::AviFile> file;
  bool sync;
  orvella::Recording* parts;  // parts or pre-roll set: every call goes there
  orvella::WriterRecords records;  // checksums and log kept beside the captures
  char message[256];
  // Per stream of the open file: the size every chunk must have (a raw video
  // format's image size; 0 for any), and the block every chunk is a whole
  // number of (constant-rate audio; 1 for any).
  uint32_t chunkSize[orvella::kMaxStreams];
  uint32_t chunkBlock[orvella::kMaxStreams];
  orvella::ChunkTally tally;  // of the open (or last) file
  // With a queue: the writer's thread owns file while queue lives.
  std::unique_ptr<orvella::WriteQueue> queue;
  uint64_t queueBytes = 0;
  int queuePolicy = ORVELLA_QUEUE_WAIT;
  orvella_progress closedQueue = {};  // the queue's counters at its close
  ~orvella_writer();
};

namespace orvella {

// Keeps text (cut to the buffer) as the handle's message and returns status.
int Refuse(char (&message)[256], int status, const char* text);

// ORVELLA_OK, or ORVELLA_ERR_INVALID_ARG (the reason in the writer's message)
// for a chunk of a size its stream's format contradicts.
int CheckChunkFits(orvella_writer* writer, unsigned int stream, const void* data,
                   orvella_u32 size);

// No exception leaves the library: memory that ran out inside becomes a
// status.
template <class F>
int Guarded(F body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return ORVELLA_ERR_NO_MEMORY;
  } catch (...) {
    return ORVELLA_ERR_IO;
  }
}

}  // namespace orvella

#endif
