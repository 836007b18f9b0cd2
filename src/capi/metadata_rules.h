// What the metadata setters of the C interface accept, as status codes and
// a sentence for the host, and the metadata a file is opened with.
#ifndef ORVELLA_CAPI_METADATA_RULES_H
#define ORVELLA_CAPI_METADATA_RULES_H

#include <stdint.h>

#include "../riff/file_metadata.h"

namespace orvella {

// Each returns ORVELLA_OK or an error status and leaves m unchanged on an
// error, with *reason set to a static sentence.
int AddInfoTag(FileMetadata& m, const char* tag, const char* text, const char** reason);
// stream as the host numbers it: with video, 0 is the video stream and k
// the k-th audio stream; without, k - 1. The name stays with its stream if
// a video stream is set later.
int SetStreamName(FileMetadata& m, bool hasVideo, uint32_t audioCount, unsigned int stream,
                  const char* name, const char** reason);
int SetVideoProperties(FileMetadata& m, bool hasVideo, int fieldOrder, unsigned int aspectX,
                       unsigned int aspectY, const char** reason);

// The start timecode, checked against the video set before and kept as the
// INFO "ISMP" text.
int SetTimecode(FileMetadata& m, bool hasVideo, uint32_t rateNum, uint32_t rateDen,
                const char* timecode, const char** reason);
int SetRecordingDate(FileMetadata& m, unsigned year, unsigned month, unsigned day,
                     unsigned hour, unsigned minute, unsigned second, const char** reason);
// At open: a timecode given still fits the video (which may have been set
// again since). ORVELLA_OK or an error with *reason.
int CheckTimecodeAtOpen(const FileMetadata& m, bool hasVideo, uint32_t rateNum,
                        uint32_t rateDen, const char** reason);

// The metadata a file opened now is written with: a copy of m with the
// date of today in tags waiting for it. False when memory ran out or the
// date is unknown.
bool MetadataForOpen(const FileMetadata& m, FileMetadata* out);

}  // namespace orvella

#endif
