// The writer of the C interface: the same capture file the C++ writer
// drives, with flags per chunk and dropped frames.
#include "c_writer.h"

#include <stdio.h>
#include <string.h>

#include "../capture/open_capture.h"
#include "../index/avi_format.h"
#include "../index/index_entry.h"
#include "../platform/wide_text.h"
#include "metadata_rules.h"

namespace orvella {

namespace {

// The status of a write as IOrvella::Write numbers it, with its reason.
int WriteStatus(orvella_writer* w, uint32_t result) {
  switch (result) {
    case ORVELLA_WRITTEN: return ORVELLA_OK;
    case ORVELLA_WRITE_FAILED:
      return Refuse(w->message, ORVELLA_ERR_IO,
                    "the chunk could not be written (an I/O error, memory, or a size the "
                    "file's 32-bit fields cannot hold)");
    case ORVELLA_NO_SEGMENT:
      return Refuse(w->message, ORVELLA_ERR_NO_SEGMENT,
                    "no new OpenDML segment can start (1022 segments, or its index failed)");
    case ORVELLA_INVALID_ARG:
      return Refuse(w->message, ORVELLA_ERR_INVALID_ARG,
                    "no such stream, no data, or an empty chunk");
    case ORVELLA_NOT_OPEN: return Refuse(w->message, ORVELLA_ERR_NOT_OPEN, "no file is open");
    default: return static_cast<int>(result);  // the warnings, numbered alike
  }
}

}  // namespace

int OpenWriter(orvella_writer* w, const wchar_t* path, const orvella_desc* desc) {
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
  d.metadata = metadata.get();
  if (!w->records.Open(d, &why)) return Refuse(w->message, ORVELLA_ERR_OPEN, why);
  w->file = OpenCapture(path, d, w->sync);
  if (!w->file) {
    w->records.OpenFailed("the capture file could not be created or its headers written");
    return Refuse(w->message, ORVELLA_ERR_OPEN,
                  "the file could not be created or its headers written");
  }
  return ORVELLA_OK;
}

}  // namespace orvella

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
    if (writer->file) writer->records.Close(writer->file->Finalize());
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
  return Guarded([&] {
    uint32_t entryFlags = (flags & ORVELLA_FLAG_DELTA) ? kEntryDelta : 0;
    const int status = WriteStatus(
        writer, writer->file->WriteSample(data, size, static_cast<uint8_t>(stream), entryFlags));
    writer->records.Wrote(*writer->file, static_cast<uint8_t>(stream), data, size, status,
                          writer->message);
    return status;
  });
}

ORVELLA_CAPI int ORVELLA_CALL orvella_write_dropped(orvella_writer* writer, unsigned int stream,
                                                    orvella_u32 count) {
  if (!writer) return ORVELLA_ERR_INVALID_ARG;
  if (!writer->file) return Refuse(writer->message, ORVELLA_ERR_NOT_OPEN, "no file is open");
  if (count == 0 || stream != writer->file->videoStream())
    return Refuse(writer->message, ORVELLA_ERR_INVALID_ARG,
                  "dropped frames are counted on the video stream, one or more");
  return Guarded([&] {
    int status = ORVELLA_OK;
    for (orvella_u32 i = 0; i < count; ++i) {
      int result = WriteStatus(writer, writer->file->WriteDropped(static_cast<uint8_t>(stream)));
      writer->records.Wrote(*writer->file, static_cast<uint8_t>(stream), 0, 0, result,
                            writer->message);
      if (!ORVELLA_IS_WARNING(result) && result != ORVELLA_OK) {
        writer->records.DroppedRun(static_cast<uint8_t>(stream), count, i, result);
        if (i > 0) {
          char reason[sizeof writer->message];
          memcpy(reason, writer->message, sizeof reason);
          snprintf(writer->message, sizeof writer->message, "%lu of %lu written, then: %.180s",
                   static_cast<unsigned long>(i), static_cast<unsigned long>(count), reason);
        }
        return result;
      }
      if (result != ORVELLA_OK) status = result;
    }
    writer->records.DroppedRun(static_cast<uint8_t>(stream), count, count, status);
    return status;
  });
}

ORVELLA_CAPI int ORVELLA_CALL orvella_close(orvella_writer* writer) {
  if (!writer) return ORVELLA_ERR_INVALID_ARG;
  if (!writer->file) return Refuse(writer->message, ORVELLA_ERR_NOT_OPEN, "no file is open");
  return Guarded([&] {
    bool ok = writer->file->Finalize();
    writer->file.reset();
    const bool recorded = writer->records.Close(ok);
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
  writer->sync = mode == ORVELLA_DURABLE_SYNC;
  if (writer->file) writer->file->SetSync(writer->sync);
  return ORVELLA_OK;
}

ORVELLA_CAPI int ORVELLA_CALL orvella_flush(orvella_writer* writer) {
  if (!writer) return ORVELLA_ERR_INVALID_ARG;
  if (!writer->file) return Refuse(writer->message, ORVELLA_ERR_NOT_OPEN, "no file is open");
  if (!writer->file->Sync())
    return Refuse(writer->message, ORVELLA_ERR_IO, "the system could not flush the file");
  return ORVELLA_OK;
}

}  // extern "C"
