/*
 * Drives one AviFile at a time for the host: opening builds it, writes pass straight to it, and
 * closing finalizes and destroys it. Both Open overloads meet in OpenFile, which installs the file
 * only once it reports itself ready, so a null file_ means nothing is open. The sync setting
 * belongs to the writer and carries over to the next file.
 */
#include "orvella_impl.h"

#include <new>

#include "../index/avi_format.h"
#include "../platform/os.h"

IOrvella::IOrvella() {}
IOrvella::IOrvella(const IOrvella&) {}
IOrvella& IOrvella::operator=(const IOrvella&) { return *this; }

namespace orvella {

OrvellaImpl::~OrvellaImpl() { Close(); }

bool OrvellaImpl::Open(const wchar_t* path, const Orvella::Param& param) {
  if (!path) return false;
  Close();
  return OpenFile(path, param.GetStreamInfo());
}

bool OrvellaImpl::Open(const char* path, const Orvella::Param& param) {
  if (!path) return false;
  // From here on a failure leaves no file open; a null path, refused above, keeps the current one.
  Close();
  int count = os::NarrowToWide(path, 0, 0);
  if (count <= 0) return false;
  std::unique_ptr<wchar_t[]> wide(new (std::nothrow) wchar_t[count + 1]);
  if (!wide || os::NarrowToWide(path, wide.get(), count) == 0) return false;
  return OpenFile(wide.get(), param.GetStreamInfo());
}

bool OrvellaImpl::OpenFile(const wchar_t* path, const Orvella::StreamInfo& info) {
  // Chunk ids carry two decimal digits: streams 0 to 99 only.
  if (info.audioCount + (info.videoFormat ? 1u : 0u) > kMaxStreams) return false;
  AviFile* file = 0;
  try {
    file = new (std::nothrow) AviFile(path, info, info.openDml);
  } catch (...) {
    // The output file could not be created.
    return false;
  }
  if (!file) return false;
  if (!file->ready()) {
    delete file;
    return false;
  }
  file->SetSync(sync_);
  file_.reset(file);
  return true;
}

unsigned int OrvellaImpl::Write(const void* data, unsigned int size,
                                unsigned char stream) {
  if (!file_) return ORVELLA_NOT_OPEN;
  return file_->WriteSample(data, size, stream);
}

bool OrvellaImpl::Close() {
  if (!file_) return true;
  // Destroying an AviFile writes no index, so it must be finalized first. The file is dropped even
  // on failure, and a second Close then returns true.
  bool ok = file_->Finalize();
  file_.reset();
  return ok;
}

void OrvellaImpl::Release() { delete this; }

void OrvellaImpl::SetSync(bool sync) {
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
  // The cast is unchecked, so writer must come from CreateOrvella.
  static_cast<orvella::OrvellaImpl*>(writer)->SetSync(mode == ORVELLA_DURABILITY_SYNC);
  return 1;
}
