/*
 * Carries the C interface's calls to the writer's queue, whose own thread does the file work. Once
 * the queue is started on an open file, writes, drop counts, flushes and sync changes pass through
 * it as records in call order, and closing drains it before the file goes. Progress comes from the
 * tally shared with that thread and from the live queue, or from the snapshot kept at closing.
 */
#include "queued_calls.h"

#include <string.h>

namespace orvella {

std::unique_ptr<WriteQueue> MakeQueue(orvella_writer* w) {
  return WriteQueue::Make(w->queueBytes, w->queuePolicy);
}

int StartQueue(orvella_writer* w, std::unique_ptr<WriteQueue> queue) {
  // The thread gets raw pointers into the writer, so file, tally and records must outlive it. When
  // it does not start, the file is finalized here, and w->queue stays null.
  if (!queue->Start(w->file.get(), &w->tally, &w->records)) {
    w->records.Close(w->file->Finalize());
    w->file.reset();
    return Refuse(w->message, ORVELLA_ERR_OPEN, "the writer's thread could not be started");
  }
  w->queue = std::move(queue);
  return ORVELLA_OK;
}

int QueuedWrite(orvella_writer* w, unsigned int stream, const void* data, orvella_u32 size,
                unsigned int flags, orvella_release_fn release, void* user) {
  // What the file would refuse at once is refused here, before it is queued.
  if (stream >= w->file->streamCount() || !data || size == 0)
    return Refuse(w->message, ORVELLA_ERR_INVALID_ARG, "no such stream, no data, or an empty chunk");
  bool video = stream == w->file->videoStream();
  return w->queue->Write(stream, video, data, size, flags, release, user, w->message);
}

// The count travels as a record of its own, so the gap lands between the chunks queued before and
// after it.
int QueuedWriteDropped(orvella_writer* w, unsigned int stream, orvella_u32 count) {
  return w->queue->WriteDropped(stream, count, w->message);
}

int QueuedFlush(orvella_writer* w) { return w->queue->Flush(w->message); }

// Does not wait: the new setting applies once the thread reaches it, after the chunks already
// queued.
int QueuedSetSync(orvella_writer* w) { return w->queue->SetSync(w->sync, w->message); }

int CloseQueued(orvella_writer* w) {
  bool finalized = true;
  // Finish joins the thread, so the file can be freed below. An earlier chunk's error may come
  // back in status while finalized stays true, which is why the records are closed by finalized.
  int status = w->queue->Finish(w->message, &finalized);
  w->queue->Progress(&w->closedQueue);
  w->queue.reset();
  w->file.reset();
  const bool recorded = w->records.Close(finalized);
  if (status == ORVELLA_OK && !recorded)
    return Refuse(w->message, ORVELLA_ERR_IO,
                  "the capture is closed and complete; its frame checksums or log are not");
  return status;
}

}  // namespace orvella

using namespace orvella;

extern "C" {

ORVELLA_CAPI int ORVELLA_CALL orvella_set_queue(orvella_writer* writer, orvella_u64 bytes,
                                                int policy) {
  if (!writer) return ORVELLA_ERR_INVALID_ARG;
  // WriteQueue::Make rounds down to a multiple of 8: 4100 becomes 4096.
  if ((bytes != 0 && bytes < 4096) ||
      (policy != ORVELLA_QUEUE_WAIT && policy != ORVELLA_QUEUE_DROP))
    return Refuse(writer->message, ORVELLA_ERR_INVALID_ARG,
                  "a queue has 4096 bytes or more (0 for none) and the policy WAIT or DROP");
  if (writer->file)
    return Refuse(writer->message, ORVELLA_ERR_STATE, "the queue is set before orvella_open");
  writer->queueBytes = bytes;
  writer->queuePolicy = policy;
  return ORVELLA_OK;
}

ORVELLA_CAPI int ORVELLA_CALL orvella_write_nocopy(orvella_writer* writer, unsigned int stream,
                                                   const void* data, orvella_u32 size,
                                                   unsigned int flags, orvella_release_fn release,
                                                   void* user) {
  if (!writer || !release) return ORVELLA_ERR_INVALID_ARG;
  if (!writer->queue) {
    int status = orvella_write(writer, stream, data, size, flags);
    // The write is over, so the buffer goes back at once; after an error it stays with the caller,
    // and release is not called.
    if (status == ORVELLA_OK || ORVELLA_IS_WARNING(status)) release(user, data);
    return status;
  }
  if (stream >= kMaxStreams || (flags & ~unsigned(ORVELLA_FLAG_DELTA)) != 0)
    return Refuse(writer->message, ORVELLA_ERR_INVALID_ARG, "no such stream, or unknown flags");
  const int fits = CheckChunkFits(writer, stream, data, size);
  if (fits != ORVELLA_OK) return fits;
  return Guarded([&] { return QueuedWrite(writer, stream, data, size, flags, release, user); });
}

ORVELLA_CAPI int ORVELLA_CALL orvella_get_progress(const orvella_writer* writer,
                                                   orvella_progress* progress) {
  if (!writer || !progress) return ORVELLA_ERR_INVALID_ARG;
  memset(progress, 0, sizeof *progress);
  const ChunkTally& t = writer->tally;
  // Streams 0 and 2 with chunks give a count of 3; an open file's own count replaces it.
  for (unsigned int s = 0; s < kMaxStreams && s < ORVELLA_MAX_STREAMS; ++s) {
    progress->chunks[s] = t.perStream[s].load(std::memory_order_acquire);
    if (progress->chunks[s]) progress->stream_count = s + 1;
  }
  if (writer->file) progress->stream_count = writer->file->streamCount();
  if (writer->queue) {
    writer->queue->Progress(progress);
  } else if (!writer->file && writer->closedQueue.chunks_accepted) {
    progress->chunks_accepted = writer->closedQueue.chunks_accepted;
    progress->bytes_high_water = writer->closedQueue.bytes_high_water;
    progress->frames_dropped_full = writer->closedQueue.frames_dropped_full;
  } else {
    // Without a queue, accepted and written are the same number.
    progress->chunks_accepted = t.inFile.load(std::memory_order_acquire);
  }
  progress->chunks_in_file = t.inFile.load(std::memory_order_acquire);
  return ORVELLA_OK;
}

}  // extern "C"
