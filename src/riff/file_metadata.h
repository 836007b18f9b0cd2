// What a host says about a file beyond its streams' formats: the INFO tags,
// a name per stream ("strn"), the video's properties ("vprp"), the start
// timecode (kept also as the INFO "ISMP" text) and the recording date
// ("IDIT", at the end of "hdrl"). Fixed at
// open: the header room is computed from it, so it never moves the data.
#ifndef ORVELLA_RIFF_FILE_METADATA_H
#define ORVELLA_RIFF_FILE_METADATA_H

#include <stdint.h>

#include "../base/avi_format.h"
#include "../timecode/timecode.h"
#include "info_list.h"
#include "text_chunk.h"
#include "video_properties.h"

namespace orvella {

const uint32_t kMaxStreamName = 4096;  // bytes of UTF-8

class FileMetadata {
 public:
  // Names are kept per slot, so that each follows its stream whether or not
  // a video stream comes before it: slot 0 is the video stream, slot k + 1
  // the k-th audio stream.
  static const uint32_t kSlots = kMaxStreams + 1;
  static uint32_t SlotOf(uint8_t stream, bool hasVideo) {
    return hasVideo ? stream : stream + 1u;
  }

  FileMetadata() : timecodeSet(false) {
    video.set = false, video.fieldOrder = 0, video.aspectX = video.aspectY = 0;
  }

  // False when memory ran out.
  bool CopyFrom(const FileMetadata& other);

  InfoList info;
  TextChunk names[kSlots];
  VideoProperties video;
  // The timecode as given, checked again at open against the video's rate.
  bool timecodeSet;
  Timecode timecode;
  TextChunk recordingDate;  // the text of "IDIT"

 private:
  FileMetadata(const FileMetadata&);
  FileMetadata& operator=(const FileMetadata&);
};

// The most bytes metadata adds to the headers of a file.
const uint32_t kMaxMetadataBytes =
    kMaxInfoListSize + kMaxStreams * (8 + kMaxStreamName + 2) + 8 + 36 + 2 * 32 +
    8 + kIditTextLength + 1;

}  // namespace orvella

#endif
