/*
 * Copies file metadata member by member, stopping at the first copy that fails; after false the
 * target may be partly overwritten.
 */
#include "file_metadata.h"

namespace orvella {

bool FileMetadata::CopyFrom(const FileMetadata& other) {
  if (!info.CopyFrom(other.info)) return false;
  for (uint32_t i = 0; i < kSlots; ++i)
    if (!names[i].CopyFrom(other.names[i])) return false;
  if (!recordingDate.CopyFrom(other.recordingDate)) return false;
  video = other.video;
  timecodeSet = other.timecodeSet;
  timecode = other.timecode;
  return true;
}

}  // namespace orvella
