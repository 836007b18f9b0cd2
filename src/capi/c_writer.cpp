// The writer of the C interface: the same capture file the C++ writer
// drives, with flags per chunk and dropped frames.
#include "c_writer.h"

#include <stdio.h>
#include <string.h>

#include "../capture/open_capture.h"
#include "../index/avi_format.h"
#include "../index/index_entry.h"
#include "../platform/wide_text.h"
#include "../queue/queued_calls.h"
#include "chunk_handoff.h"
#include "metadata_rules.h"

namespace orvella {

int OpenWriter(orvella_writer* w, const wchar_t* path, const orvella_desc* desc) {
  if (w->queue) CloseQueued(w);
  if (w->file) w->file->Finalize();
  w->file.reset();
  if (StreamCount(desc->d) == 0)
    return Refuse(w->message, ORVELLA_ERR_UNSUPPORTED, "the description has no stream");
  // The metadata is fixed now: the date of open goes into a copy.
  std::unique_ptr<FileMetadata> metadata(new FileMetadata());
  if (!MetadataForOpen(desc->metadata, metadata.get()))
    return Refuse(w->message, ORVELLA_ERR_OPEN, "the metadata could not be copied or dated");
  StreamDescription d = desc->d;
  d.metadata = metadata.get();
  std::unique_ptr<WriteQueue> queue;
  if (w->queueBytes && !(queue = MakeQueue(w)))
    return Refuse(w->message, ORVELLA_ERR_OPEN, "no memory for the queue");
  w->file = OpenCapture(path, d, w->sync);
  if (!w->file)
    return Refuse(w->message, ORVELLA_ERR_OPEN,
                  "the file could not be created or its headers written");
  w->tally.Reset();
  w->closedQueue = orvella_progress();
  if (queue) return StartQueue(w, std::move(queue));
  return ORVELLA_OK;
}

}  // namespace orvella

orvella_writer::~orvella_writer() {}

using namespace orvella;

extern "C" {

ORVELLA_CAPI int ORVELLA_CALL orvella_writer_create(orvella_writer** writer) {
  if (!writer) return ORVELLA_ERR_INVALID_ARG;
  *writer = 0;
  return Guarded([&] {
    orvella_writer* made = new orvella_writer();
    made->sync = false;
    made->message[0] = 0;
    *writer = made;
    return ORVELLA_OK;
  });
}

ORVELLA_CAPI int ORVELLA_CALL orvella_writer_release(orvella_writer* writer) {
  if (!writer) return ORVELLA_OK;
  Guarded([&] {
    if (writer->queue) CloseQueued(writer);
    if (writer->file) writer->file->Finalize();
    return ORVELLA_OK;
  });
  delete writer;
  return ORVELLA_OK;
}

ORVELLA_CAPI int ORVELLA_CALL orvella_open(orvella_writer* writer, const char* path,
                                           const orvella_desc* desc) {
  if (!writer || !path || !desc) return ORVELLA_ERR_INVALID_ARG;
  return Guarded([&] {
    std::unique_ptr<wchar_t[]> wide = ToWide(path, NarrowEncoding::kUtf8);
    if (!wide) return Refuse(writer->message, ORVELLA_ERR_INVALID_ARG, "the path is not UTF-8");
    return OpenWriter(writer, wide.get(), desc);
  });
}

ORVELLA_CAPI int ORVELLA_CALL orvella_write(orvella_writer* writer, unsigned int stream,
                                            const void* data, orvella_u32 size,
                                            unsigned int flags) {
  if (!writer) return ORVELLA_ERR_INVALID_ARG;
  if (!writer->file) return Refuse(writer->message, ORVELLA_ERR_NOT_OPEN, "no file is open");
  if (stream >= kMaxStreams || (flags & ~unsigned(ORVELLA_FLAG_DELTA)) != 0)
    return Refuse(writer->message, ORVELLA_ERR_INVALID_ARG, "no such stream, or unknown flags");
  if (writer->queue)
    return Guarded([&] { return QueuedWrite(writer, stream, data, size, flags, nullptr, nullptr); });
  return Guarded([&] {
    ChunkToFile chunk = {stream, data, size, flags, 0};
    return HandChunkToFile(*writer->file, writer->tally, writer->message, chunk);
  });
}

ORVELLA_CAPI int ORVELLA_CALL orvella_write_dropped(orvella_writer* writer, unsigned int stream,
                                                    orvella_u32 count) {
  if (!writer) return ORVELLA_ERR_INVALID_ARG;
  if (!writer->file) return Refuse(writer->message, ORVELLA_ERR_NOT_OPEN, "no file is open");
  if (count == 0 || stream != writer->file->videoStream())
    return Refuse(writer->message, ORVELLA_ERR_INVALID_ARG,
                  "dropped frames are counted on the video stream, one or more");
  if (writer->queue) return Guarded([&] { return QueuedWriteDropped(writer, stream, count); });
  return Guarded([&] {
    ChunkToFile chunk = {stream, nullptr, 0, 0, count};
    return HandChunkToFile(*writer->file, writer->tally, writer->message, chunk);
  });
}

ORVELLA_CAPI int ORVELLA_CALL orvella_close(orvella_writer* writer) {
  if (!writer) return ORVELLA_ERR_INVALID_ARG;
  if (!writer->file) return Refuse(writer->message, ORVELLA_ERR_NOT_OPEN, "no file is open");
  if (writer->queue) return Guarded([&] { return CloseQueued(writer); });
  return Guarded([&] {
    bool ok = writer->file->Finalize();
    writer->file.reset();
    if (!ok)
      return Refuse(writer->message, ORVELLA_ERR_CLOSE,
                    "not every header and index was written; the file can be recovered");
    return ORVELLA_OK;
  });
}

ORVELLA_CAPI int ORVELLA_CALL orvella_set_durability(orvella_writer* writer, int mode) {
  if (!writer || (mode != ORVELLA_DURABLE_CACHE && mode != ORVELLA_DURABLE_SYNC))
    return ORVELLA_ERR_INVALID_ARG;
  writer->sync = mode == ORVELLA_DURABLE_SYNC;
  if (writer->queue) return Guarded([&] { return QueuedSetSync(writer); });
  if (writer->file) writer->file->SetSync(writer->sync);
  return ORVELLA_OK;
}

ORVELLA_CAPI int ORVELLA_CALL orvella_flush(orvella_writer* writer) {
  if (!writer) return ORVELLA_ERR_INVALID_ARG;
  if (!writer->file) return Refuse(writer->message, ORVELLA_ERR_NOT_OPEN, "no file is open");
  if (writer->queue) return Guarded([&] { return QueuedFlush(writer); });
  if (!writer->file->Sync())
    return Refuse(writer->message, ORVELLA_ERR_IO, "the system could not flush the file");
  return ORVELLA_OK;
}

}  // extern "C"
