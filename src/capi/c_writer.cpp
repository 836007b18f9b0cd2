// The writer of the C interface: the same capture file the C++ writer
// drives, with flags per chunk and dropped frames.
#include "c_writer.h"

#include <stdio.h>
#include <string.h>

#include "../base/avi_format.h"
#include "../capture/open_capture.h"
#include "../format/raw_video.h"
#include "../index/index_entry.h"
#include "../parts/recording.h"
#include "../platform/wide_text.h"
#include "../queue/queued_calls.h"
#include "../writer/chunk_handoff.h"
#include "metadata_rules.h"

namespace orvella {

namespace {

// Drives one capture file behind a C handle, or hands the call to the handle's parts recording
// when it has one. An open checks the description, dates a copy of the metadata, sets the chunk
// limits and makes the optional queue, then opens the records and after them the file. A write is
// checked first, then goes to the queue or straight to HandChunkToFile with the tally and the
// records. On close the file is finalized before the records, which are told how that went.
const orvella_u32 kMaxDroppedRun = 0x80000000u;

}  // namespace

int OpenWriter(orvella_writer* w, const wchar_t* path, const orvella_desc* desc) {
  // The previous capture is closed before the new description is looked at, so a refused open also
  // leaves the writer without its old file.
  if (w->queue) CloseQueued(w);
  if (w->file) w->records.Close(w->file->Finalize());
  w->file.reset();
  if (StreamCount(desc->d) == 0)
    return Refuse(w->message, ORVELLA_ERR_UNSUPPORTED, "the description has no stream");
  const char* why = "";
  if (CheckTimecodeAtOpen(desc->metadata, desc->d.hasVideo, desc->d.rateNum, desc->d.rateDen,
                          &why) != ORVELLA_OK)
    return Refuse(w->message, ORVELLA_ERR_UNSUPPORTED, why);
  // The metadata is fixed now: the date of open goes into a copy.
  std::unique_ptr<FileMetadata> metadata(new FileMetadata());
  if (!MetadataForOpen(desc->metadata, metadata.get()))
    return Refuse(w->message, ORVELLA_ERR_OPEN, "the metadata could not be copied or dated");
  StreamDescription d = desc->d;
  // d is a copy, so pointing it at the dated metadata leaves the caller's description as it was,
  // ready for another open.
  d.metadata = metadata.get();
  for (uint8_t s = 0; s < StreamCount(d); ++s) {
    // A compressed format's image size is a buffer size, not every frame's.
    w->chunkSize[s] = s == 0 && d.hasVideo && IsRawVideo(d.video.compression())
                          ? d.video.imageSize()
                          : 0;
    // Every size is a multiple of 1, so video and audio timed by kFrames get no block rule. Other
    // audio takes its block align: 16-bit stereo PCM, at 4 bytes a block, gets 4.
    w->chunkBlock[s] = 1;
    if (s == 0 && d.hasVideo) continue;
    const AudioDescription& a = AudioOf(d, s);
    if (a.timing() != AudioTiming::kFrames && a.blockAlign() > 1) w->chunkBlock[s] = a.blockAlign();
  }
  std::unique_ptr<WriteQueue> queue;
  // Made before the records and the file are opened, so that running out of memory here leaves
  // neither to undo. With queueBytes 0 there is no queue and writes go straight to the file.
  if (w->queueBytes && !(queue = MakeQueue(w)))
    return Refuse(w->message, ORVELLA_ERR_OPEN, "no memory for the queue");
  if (!w->records.Open(d, &why)) return Refuse(w->message, ORVELLA_ERR_OPEN, why);
  w->file = OpenCapture(path, d, w->sync);
  if (!w->file) {
    // The records were opened first, so they have to be told that no capture followed.
    w->records.OpenFailed("the capture file could not be created or its headers written");
    return Refuse(w->message, ORVELLA_ERR_OPEN,
                  "the file could not be created or its headers written");
  }
  // Reached only with the new file open: a refused open returns earlier and does not reset the
  // last capture's tally.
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
  // The handle is handed out only once its fields are set; if the allocation fails, *writer stays
  // null.
  return Guarded([&] {
    orvella_writer* made = new orvella_writer();
    made->sync = false;
    made->parts = 0;
    made->message[0] = 0;
    *writer = made;
    return ORVELLA_OK;
  });
}

// Closes what is still open, queue before file, then frees the handle. The outcome of closing is
// not returned, so a caller who needs to know whether the file was completed calls orvella_close
// first. A null writer is accepted.
ORVELLA_CAPI int ORVELLA_CALL orvella_writer_release(orvella_writer* writer) {
  if (!writer) return ORVELLA_OK;
  Guarded([&] {
    if (writer->queue) CloseQueued(writer);
    if (writer->file) writer->records.Close(writer->file->Finalize());
    DeleteRecording(writer);
    return ORVELLA_OK;
  });
  delete writer;
  return ORVELLA_OK;
}

ORVELLA_CAPI int ORVELLA_CALL orvella_open(orvella_writer* writer, const char* path,
                                           const orvella_desc* desc) {
  if (!writer || !path || !desc) return ORVELLA_ERR_INVALID_ARG;
  return Guarded([&] {
    // The setters for checksums and the log do not look at parts, so the conflict is caught here,
    // whichever was set first.
    if (writer->parts && writer->records.configured())
      return Refuse(writer->message, ORVELLA_ERR_UNSUPPORTED,
                    "frame checksums and the capture log cover one file, not a recording in "
                    "parts or with pre-roll");
    if (writer->parts && writer->queueBytes)
      return Refuse(writer->message, ORVELLA_ERR_UNSUPPORTED,
                    "a queue writes one file, not a recording in parts or with pre-roll");
    if (writer->parts) return writer->parts->Open(path, desc, writer->sync, writer->message);
    std::unique_ptr<wchar_t[]> wide = ToWide(path, NarrowEncoding::kUtf8);
    if (!wide) return Refuse(writer->message, ORVELLA_ERR_INVALID_ARG, "the path is not UTF-8");
    return OpenWriter(writer, wide.get(), desc);
  });
}

ORVELLA_CAPI int ORVELLA_CALL orvella_write(orvella_writer* writer, unsigned int stream,
                                            const void* data, orvella_u32 size,
                                            unsigned int flags) {
  if (!writer) return ORVELLA_ERR_INVALID_ARG;
  if (writer->parts)
    return Guarded([&] { return writer->parts->Write(stream, data, size, flags, writer->message); });
  if (!writer->file) return Refuse(writer->message, ORVELLA_ERR_NOT_OPEN, "no file is open");
  if (stream >= kMaxStreams || (flags & ~unsigned(ORVELLA_FLAG_DELTA)) != 0)
    return Refuse(writer->message, ORVELLA_ERR_INVALID_ARG, "no such stream, or unknown flags");
  // Checked before the queued and direct paths divide, so a chunk that does not fit is refused by
  // this very call in both.
  const int fits = CheckChunkFits(writer, stream, data, size);
  if (fits != ORVELLA_OK) return fits;
  if (writer->queue)
    return Guarded([&] { return QueuedWrite(writer, stream, data, size, flags, nullptr, nullptr); });
  return Guarded([&] {
    // The last field is the count of dropped frames: 0 here, while orvella_write_dropped_n sends
    // null data and a count.
    ChunkToFile chunk = {stream, data, size, flags, 0};
    return HandChunkToFile(*writer->file, writer->tally, writer->records, writer->message, chunk,
                           nullptr);
  });
}

ORVELLA_CAPI int ORVELLA_CALL orvella_write_dropped_n(orvella_writer* writer, unsigned int stream,
                                                      orvella_u32 count, orvella_u32* written) {
  // Cleared before any check, so the caller reads 0 after a refusal, not a stale number.
  if (written) *written = 0;
  if (!writer) return ORVELLA_ERR_INVALID_ARG;
  // A count past 2^31 is a negative difference taken unsigned (expected -
  // got gone wrong), not frames a host missed: 2^31 frames are 2.3 years.
  if (count > kMaxDroppedRun)
    return Refuse(writer->message, ORVELLA_ERR_INVALID_ARG,
                  "a run of more than 2^31 dropped frames (a negative count?)");
  if (writer->parts)
    return Guarded([&] {
      orvella_u32 done = 0;
      const int rc = writer->parts->WriteDropped(stream, count, &done, writer->message);
      // Copied out whatever rc is, so the caller learns the count from an error too.
      if (written) *written = done;
      return rc;
    });
  if (!writer->file) return Refuse(writer->message, ORVELLA_ERR_NOT_OPEN, "no file is open");
  if (count == 0 || stream != writer->file->videoStream())
    return Refuse(writer->message, ORVELLA_ERR_INVALID_ARG,
                  "dropped frames are counted on the video stream, one or more");
  if (writer->queue)
    return Guarded([&] {
      const int rc = QueuedWriteDropped(writer, stream, count);
      // A queued run is reported whole or not at all: 5 frames give 5 on success or with a
      // warning, and 0 on an error.
      if (written && (rc == ORVELLA_OK || ORVELLA_IS_WARNING(rc))) *written = count;
      return rc;
    });
  return Guarded([&] {
    ChunkToFile chunk = {stream, nullptr, 0, 0, count};
    return HandChunkToFile(*writer->file, writer->tally, writer->records, writer->message, chunk,
                           written);
  });
}

ORVELLA_CAPI int ORVELLA_CALL orvella_write_dropped(orvella_writer* writer, unsigned int stream,
                                                    orvella_u32 count) {
  return orvella_write_dropped_n(writer, stream, count, 0);
}

ORVELLA_CAPI int ORVELLA_CALL orvella_close(orvella_writer* writer) {
  if (!writer) return ORVELLA_ERR_INVALID_ARG;
  if (writer->parts) return Guarded([&] { return writer->parts->Close(writer->message); });
  if (!writer->file) return Refuse(writer->message, ORVELLA_ERR_NOT_OPEN, "no file is open");
  if (writer->queue) return Guarded([&] { return CloseQueued(writer); });
  return Guarded([&] {
    bool ok = writer->file->Finalize();
    // Let go before the result is judged, so the writer can open again after a failed close, and a
    // second close answers that no file is open.
    writer->file.reset();
    const bool recorded = writer->records.Close(ok);
    // A failed finalize is reported ahead of failed records, since it concerns the capture itself;
    // the records' message may say the capture is complete only because this test comes first.
    if (!ok)
      return Refuse(writer->message, ORVELLA_ERR_CLOSE,
                    "not every header and index was written; the file can be recovered");
    if (!recorded)
      return Refuse(writer->message, ORVELLA_ERR_IO,
                    "the capture is closed and complete; its frame checksums or log are not");
    return ORVELLA_OK;
  });
}

ORVELLA_CAPI int ORVELLA_CALL orvella_set_durability(orvella_writer* writer, int mode) {
  if (!writer || (mode != ORVELLA_DURABLE_CACHE && mode != ORVELLA_DURABLE_SYNC))
    return ORVELLA_ERR_INVALID_ARG;
  // Kept on the handle even with no file open, because the next open reads it from there. What is
  // open now is told below, and with a queue the change goes through the queue instead of straight
  // to the file.
  writer->sync = mode == ORVELLA_DURABLE_SYNC;
  if (writer->parts) writer->parts->SetSync(writer->sync);
  if (writer->queue) return Guarded([&] { return QueuedSetSync(writer); });
  if (writer->file) writer->file->SetSync(writer->sync);
  return ORVELLA_OK;
}

ORVELLA_CAPI int ORVELLA_CALL orvella_flush(orvella_writer* writer) {
  if (!writer) return ORVELLA_ERR_INVALID_ARG;
  if (writer->parts) return Guarded([&] { return writer->parts->Flush(writer->message); });
  if (!writer->file) return Refuse(writer->message, ORVELLA_ERR_NOT_OPEN, "no file is open");
  if (writer->queue) return Guarded([&] { return QueuedFlush(writer); });
  if (!writer->file->Sync())
    return Refuse(writer->message, ORVELLA_ERR_IO, "the system could not flush the file");
  return ORVELLA_OK;
}

}  // extern "C"
