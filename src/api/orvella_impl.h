// The writer behind IOrvella: one open capture file at a time.
#ifndef ORVELLA_API_ORVELLA_IMPL_H
#define ORVELLA_API_ORVELLA_IMPL_H

#include <memory>

#include "../../include/orvella.h"
#include "../capture/avi_file.h"

namespace orvella {

class OrvellaImpl : public IOrvella {
 public:
  OrvellaImpl() {}
  virtual ~OrvellaImpl();

  bool Open(const wchar_t* path, const Orvella::Param& param) override;
  bool Open(const char* path, const Orvella::Param& param) override;
  unsigned int Write(const void* data, unsigned int size,
                     unsigned char stream) override;
  bool Close() override;
  void Release() override;

  // Each checkpoint and Close also flush the file to the device.
  void SetSync(bool sync);

 private:
  bool OpenFile(const wchar_t* path, const Orvella::StreamInfo& info);

  std::unique_ptr<AviFile> file_;  // the current file; null when none is open
  bool sync_ = false;
};

}  // namespace orvella

#endif
