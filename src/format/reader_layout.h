// How a file tells readers about its video frames. A description the C++
// interface could have given keeps the layout its files always had; every
// other one gets the layout all tested readers expect: "dc" chunks for
// compressed frames, AVIF_TRUSTCKTYPE only where the chunk types tell the
// key frames, and an OpenDML file's "idx1" offsets counted from "movi".
//
// Each answer depends only on what the header list shows, so recovery,
// reading the list back, decides exactly as the writer did.
#ifndef ORVELLA_FORMAT_READER_LAYOUT_H
#define ORVELLA_FORMAT_READER_LAYOUT_H

#include <stdint.h>

#include "../base/avi_format.h"
#include "stream_description.h"

namespace orvella {

// Whether every stream is one of a Param's: a C++ format's video header at
// 25 or 30000/1001 frames per second, PCM or extensible PCM audio.
bool IsCppForm(const StreamDescription& d);
// The video stream's chunk type: "dc" for compressed frames outside the
// C++ form, "db" otherwise.
ChunkType VideoChunkType(const StreamDescription& d);
// AVIF_TRUSTCKTYPE: whether every "db" chunk is a key frame and every "dc"
// chunk is not, as Video for Windows then takes them.
bool TrustsChunkTypes(const StreamDescription& d);
// Whether an OpenDML file's first "idx1" counts offsets from "movi"
// rather than from the file's start.
bool MoviRelativeIndex(const StreamDescription& d);

}  // namespace orvella

#endif
