// The one place where a chunk is handed to the file, on whichever thread
// writes it: the host's own thread without a queue, the writer's thread
// with one. Whatever must see every chunk as it reaches the file (counts,
// checksums, a recording in parts) belongs here, and only here.
#ifndef ORVELLA_WRITER_CHUNK_HANDOFF_H
#define ORVELLA_WRITER_CHUNK_HANDOFF_H

#include <stdint.h>

#include <atomic>

#include "../base/avi_format.h"
#include "../capture/avi_file.h"
#include "../integrity/writer_records.h"

namespace orvella {

// What reached the file. Written only by the thread that writes the file,
// read by any (orvella_get_progress): each counter alone is exact, the set
// is not one snapshot.
struct ChunkTally {
  std::atomic<uint64_t> inFile{0};
  std::atomic<uint32_t> perStream[kMaxStreams] = {};
  void Reset() {
    inFile.store(0, std::memory_order_relaxed);
    for (auto& c : perStream) c.store(0, std::memory_order_relaxed);
  }
};

// One chunk (dropped 0) or that many dropped frames (data null, size 0) of a
// stream the caller has checked exists.
struct ChunkToFile {
  unsigned int stream;
  const void* data;
  uint32_t size;
  unsigned int flags;  // ORVELLA_FLAG_DELTA
  uint32_t dropped;    // frames, or 0 for the chunk of data and size
};

// Writes it, tells the writer's records (checksums, log) and counts what
// reached the file; returns the C interface's status, with the reason of an
// error in message. A run of dropped frames ends at a warning; written
// (may be null) receives the frames of it in the file.
int HandChunkToFile(AviFile& file, ChunkTally& tally, WriterRecords& records,
                    char (&message)[256], const ChunkToFile& chunk, uint32_t* written);

// A run of chunks (none of dropped frames) handed as HandChunkToFile would
// hand them one by one, those the file takes without an event written in one
// system call (AviFile::WriteSamples). statuses receives the status of each
// chunk handled, message the reason of the last error; returns how many were
// handled (at least one); the caller hands the rest again.
uint32_t HandChunkRunToFile(AviFile& file, ChunkTally& tally, WriterRecords& records,
                            char (&message)[256], const ChunkToFile* chunks, uint32_t count,
                            int* statuses);

}  // namespace orvella

#endif
