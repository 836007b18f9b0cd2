// A new capture file for either interface: created, its headers written,
// ready for samples.
#ifndef ORVELLA_CAPTURE_OPEN_CAPTURE_H
#define ORVELLA_CAPTURE_OPEN_CAPTURE_H

#include <memory>

#include "../format/stream_description.h"
#include "avi_file.h"

namespace orvella {

// Null when the streams cannot be numbered in chunk ids, the file cannot
// be created or its headers written, or memory runs out. Never throws.
std::unique_ptr<AviFile> OpenCapture(const wchar_t* path, const StreamDescription& d, bool sync);

}  // namespace orvella

#endif
