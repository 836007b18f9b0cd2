// The limits and rhythms of a running capture: when it asks for free space,
// reads the clock, brings its sizes up to date, reserves blocks and starts a
// new segment. Choices of this writer, not of the file layout.
#ifndef ORVELLA_CAPTURE_CAPTURE_POLICY_H
#define ORVELLA_CAPTURE_CAPTURE_POLICY_H

#include <stdint.h>

namespace orvella {

// The free space a capture leaves on its volume.
const uint64_t kFreeSpaceFloor = 0x2FFFFFF;
// Free space is asked again after this much writing (and at least this many
// of the largest chunks so far) or time, and at every sample once the last
// answer less what was written since comes within the margin of the floor
// (plus the index owed). The margin is the recheck bound plus a fixed part:
// what the file system and other writers take beyond the capture's own
// bytes between two answers, up to as much again as it wrote, is covered.
const uint64_t kFreeSpaceRecheckBytes = 4u << 20;
const uint64_t kFreeSpaceRecheckChunks = 32;
const uint64_t kFreeSpaceRecheckMilliseconds = 1000;
const uint64_t kFreeSpaceMargin = 16u << 20;
// The clock for the time bound is read every sample, or every 16th while
// 16 samples come within a sixteenth of that bound.
const uint32_t kClockStride = 16;
// While a capture runs, the sizes and lengths readers look at first are
// brought up to date this often (a kill leaves a file that reads to within
// this much of its end).
const uint64_t kProgressMilliseconds = 1000;
// Blocks reserved ahead of the data where the volume allocates late: as much
// as was written, from 1 MiB up to this.
const uint64_t kPreallocateBytes = 64u << 20;
// Where a segment, and a file on a volume other than NTFS, ends.
const uint64_t kSegmentSizeLimit = 0x7FFFFFFF;
const uint64_t kNonNtfsFileLimit = 0xFA000001;  // 4000 MiB plus one byte
// Frames per segment of NTSC and PAL timing.
const uint32_t kFramesPerSegmentNtsc = 15000;
const uint32_t kFramesPerSegmentPal = 12500;

}  // namespace orvella

#endif
