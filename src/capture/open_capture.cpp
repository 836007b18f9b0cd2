#include "open_capture.h"

#include <new>

#include "../base/avi_format.h"

namespace orvella {

std::unique_ptr<AviFile> OpenCapture(const wchar_t* path, const StreamDescription& d, bool sync) {
  // Chunk ids carry two decimal digits: streams 0 to 99 only.
  if (!path || d.audio.size() + (d.hasVideo ? 1u : 0u) > kMaxStreams) return nullptr;
  std::unique_ptr<AviFile> file;
  try {
    file.reset(new (std::nothrow) AviFile(path, d));
  } catch (...) {
    // The output file could not be created.
    return nullptr;
  }
  if (!file || !file->ready()) return nullptr;
  file->SetSync(sync);
  return file;
}

}  // namespace orvella
