/*
 * Implements the writer that hosts hold through IOrvella. Both Open overloads finish the current
 * file, then meet in OpenFile, which describes the streams and has OpenCapture make the file.
 * Write and Close work on that file, and a null file_ is the closed state.
 */
#include "orvella_impl.h"

#include <new>

#include "../base/avi_format.h"
#include "../capture/open_capture.h"
#include "../platform/wide_text.h"
#include "describe_stream_info.h"
#include "result_codes.h"

IOrvella::IOrvella() {}
IOrvella::IOrvella(const IOrvella&) {}
IOrvella& IOrvella::operator=(const IOrvella&) { return *this; }

namespace orvella {

OrvellaImpl::~OrvellaImpl() { Close(); }

bool OrvellaImpl::Open(const wchar_t* path, const Orvella::Param& param) {
  if (!path) return false;
  // Comes after the null test, so a null path leaves the current file open.
  Close();
  return OpenFile(path, param.GetStreamInfo());
}

bool OrvellaImpl::Open(const char* path, const Orvella::Param& param) {
  if (!path) return false;
  Close();
  std::unique_ptr<wchar_t[]> wide = ToWide(path, NarrowEncoding::kSystem);
  return wide && OpenFile(wide.get(), param.GetStreamInfo());
}

bool OrvellaImpl::OpenFile(const wchar_t* path, const Orvella::StreamInfo& info) {
  // Video with 99 audio formats makes 100 and passes; one more is refused before anything is
  // described.
  if (info.audioCount + (info.videoFormat ? 1u : 0u) > kMaxStreams) return false;
  try {
    file_ = OpenCapture(path, DescribeStreamInfo(info), sync_);
  } catch (...) {
    return false;  // memory ran out describing the streams
  }
  return file_ != nullptr;
}

unsigned int OrvellaImpl::Write(const void* data, unsigned int size,
                                unsigned char stream) {
  if (!file_) return ORVELLA_NOT_OPEN;
  return WriteCode(file_->WriteSample(data, size, stream));
}

bool OrvellaImpl::Close() {
  if (!file_) return true;
  bool ok = file_->Finalize();
  // Dropped even when Finalize fails, so a second Close returns true.
  file_.reset();
  return ok;
}

void OrvellaImpl::Release() { delete this; }

void OrvellaImpl::SetSync(bool sync) {
  // Kept for files opened later, since OpenFile passes it on.
  sync_ = sync;
  if (file_) file_->SetSync(sync);
}

}  // namespace orvella

extern "C" ORVELLA_API IOrvella* CreateOrvella() {
  return new (std::nothrow) orvella::OrvellaImpl();
}

extern "C" ORVELLA_API int OrvellaSetDurability(IOrvella* writer, int mode) {
  if (!writer || (mode != ORVELLA_DURABILITY_CACHE && mode != ORVELLA_DURABILITY_SYNC))
    return 0;
  // The cast holds only for writers made by CreateOrvella.
  static_cast<orvella::OrvellaImpl*>(writer)->SetSync(mode == ORVELLA_DURABILITY_SYNC);
  return 1;
}
