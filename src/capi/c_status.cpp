// Status codes in words, the version, and the messages of the handles.
#include <stdio.h>

#include "../writer/c_handles.h"

extern "C" {

// Puts results into words at two levels: a fixed sentence for a status code, and the particular
// reason kept in a description or writer handle. A caller that gets an error reads the sentence
// from the status alone, or asks the handle it passed for the detail. A value outside the list
// still gives a printable string.
ORVELLA_CAPI const char* ORVELLA_CALL orvella_errstr(int status) {
  switch (status) {
    case ORVELLA_OK: return "success";
    case ORVELLA_ERR_IO: return "an I/O error; nothing written";
    case ORVELLA_WARN_DISK_FULL: return "written; free space is below the floor, close the file";
    case ORVELLA_WARN_FS_LIMIT:
      return "written; the volume holds no file past 4 GiB and this one is near 4000 MiB";
    case ORVELLA_WARN_AVI1_LIMIT: return "written; the AVI 1.0 file is near 2 GiB";
    case ORVELLA_ERR_NO_SEGMENT: return "no new OpenDML segment can start";
    case ORVELLA_ERR_INVALID_ARG: return "invalid argument";
    case ORVELLA_ERR_NOT_OPEN: return "no file is open";
    case ORVELLA_ERR_NO_MEMORY: return "out of memory; nothing changed";
    case ORVELLA_ERR_UNSUPPORTED: return "a format the file's headers cannot describe";
    case ORVELLA_ERR_OPEN: return "the file could not be created";
    case ORVELLA_ERR_CLOSE: return "not every header and index was written";
    case ORVELLA_ERR_STATE: return "not allowed now";
    case ORVELLA_ERR_NOT_OURS: return "not a capture this library wrote";
    case ORVELLA_ERR_COMPLETE: return "the file is already complete";
    case ORVELLA_ERR_DAMAGED: return "the header list is incomplete or unreadable";
    case ORVELLA_ERR_TOO_MANY: return "more streams or tags than a file holds";
    default: return "unknown status";
  }
}

ORVELLA_CAPI int ORVELLA_CALL orvella_version(int* version) {
  if (!version) return ORVELLA_ERR_INVALID_ARG;
  *version = ORVELLA_C_VERSION;
  return ORVELLA_OK;
}

ORVELLA_CAPI const char* ORVELLA_CALL orvella_desc_message(const orvella_desc* desc) {
  // The pointer leads into the handle, so a later refusal on it changes the text and releasing it
  // ends the text's life. Copy it to keep it.
  return desc ? desc->message : "";
}

// A null writer gives an empty string, so the result can be printed unchecked. As with a
// description, the text belongs to the handle.
ORVELLA_CAPI const char* ORVELLA_CALL orvella_writer_message(const orvella_writer* writer) {
  return writer ? writer->message : "";
}

}  // extern "C"
