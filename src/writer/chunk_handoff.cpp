/*
 * Hands chunks and dropped frames to the AviFile, singly or as a run, and does the bookkeeping
 * after each. The order is the same on each path: the result becomes a status, the records are
 * told, then the tally rises if the status is OK or a warning. For a run of chunks, that work
 * happens in a callback from WriteSamples.
 */
#include "chunk_handoff.h"

#include <stdio.h>
#include <string.h>

#include "../index/index_entry.h"
#include "c_handles.h"
#include "result_status.h"

namespace orvella {

namespace {

// A plain load and store is enough instead of an atomic add, because one thread alone writes the
// tally.
void Count(ChunkTally& tally, unsigned int stream) {
  tally.inFile.store(tally.inFile.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  std::atomic<uint32_t>& c = tally.perStream[stream];
  c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

struct RunContext {
  AviFile* file;
  ChunkTally* tally;
  WriterRecords* records;
  char (*message)[256];
  const ChunkToFile* chunks;
  int* statuses;
};

// The file is in the state this chunk left when it is told.
void RunChunkDone(void* context, uint32_t index, WriteResult result) {
  RunContext& c = *static_cast<RunContext*>(context);
  const ChunkToFile& chunk = c.chunks[index];
  // The status comes first, since it fills the message that the records are then given.
  int status = WriteStatus(*c.message, result);
  c.records->Wrote(*c.file, static_cast<uint8_t>(chunk.stream), chunk.data, chunk.size, status,
                   *c.message);
  if (status == ORVELLA_OK || ORVELLA_IS_WARNING(status)) Count(*c.tally, chunk.stream);
  c.statuses[index] = status;
}

}  // namespace

uint32_t HandChunkRunToFile(AviFile& file, ChunkTally& tally, WriterRecords& records,
                            char (&message)[256], const ChunkToFile* chunks, uint32_t count,
                            int* statuses) {
  AviFile::Sample samples[os::kMaxChunkRun];
  // Chunks beyond the samples array stay unhandled; the count returned tells the caller where to
  // go on.
  if (count > os::kMaxChunkRun) count = os::kMaxChunkRun;
  for (uint32_t i = 0; i < count; ++i) {
    samples[i].data = chunks[i].data;
    samples[i].size = chunks[i].size;
    samples[i].stream = static_cast<uint8_t>(chunks[i].stream);
    samples[i].flags = (chunks[i].flags & ORVELLA_FLAG_DELTA) ? kEntryDelta : 0;
  }
  RunContext context = {&file, &tally, &records, &message, chunks, statuses};
  return file.WriteSamples(samples, count, RunChunkDone, &context);
}

int HandChunkToFile(AviFile& file, ChunkTally& tally, WriterRecords& records,
                    char (&message)[256], const ChunkToFile& chunk, uint32_t* written) {
  uint8_t stream = static_cast<uint8_t>(chunk.stream);
  if (chunk.dropped == 0) {
    uint32_t entryFlags = (chunk.flags & ORVELLA_FLAG_DELTA) ? kEntryDelta : 0;
    int status = WriteStatus(message, file.WriteSample(chunk.data, chunk.size, stream, entryFlags));
    records.Wrote(file, stream, chunk.data, chunk.size, status, message);
    if (status == ORVELLA_OK || ORVELLA_IS_WARNING(status)) Count(tally, chunk.stream);
    return status;
  }
  const uint32_t count = chunk.dropped;
  for (uint32_t i = 0; i < count; ++i) {
    int result = WriteStatus(message, file.WriteDropped(stream));
    records.Wrote(file, stream, 0, 0, result, message);
    if (result == ORVELLA_OK || ORVELLA_IS_WARNING(result)) Count(tally, chunk.stream);
    if (result == ORVELLA_OK) {
      // An error leaves written at the last good frame, or untouched if the first one fails.
      if (written) *written = i + 1;
      continue;
    }
    // A warning ends the run: the frames after it would write through the
    // room kept for the indexes, or past the size limit.
    if (ORVELLA_IS_WARNING(result) && written) *written = i + 1;
    // A frame that ends in a warning is in the file, one that ends in an error is not: stopping at
    // the fourth of 10 gives 4 or 3.
    const uint32_t done = ORVELLA_IS_WARNING(result) ? i + 1 : i;
    records.DroppedRun(stream, count, done, result);
    if (done < count && (done > 0 || ORVELLA_IS_WARNING(result))) {
      char reason[sizeof message];
      // A warning sets no message, so its text comes from orvella_errstr. An error's text is
      // copied out first, because message is about to be overwritten.
      if (ORVELLA_IS_WARNING(result))
        snprintf(reason, sizeof reason, "%s", orvella_errstr(result));
      else
        memcpy(reason, message, sizeof reason);
      snprintf(message, sizeof message, "%lu of %lu written, then: %.180s",
               static_cast<unsigned long>(done), static_cast<unsigned long>(count), reason);
    }
    return result;
  }
  records.DroppedRun(stream, count, count, ORVELLA_OK);
  return ORVELLA_OK;
}

}  // namespace orvella
