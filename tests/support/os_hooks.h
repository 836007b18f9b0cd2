// The fault-injection seam of the OS layer, taken for an object's lifetime:
// class Mine : public orvella_test::OsHooks<Mine> gives its static Seek,
// Write, Free and Ntfs (which reach the object through Self()) every seek,
// write, free-space and volume query of the library until it is destroyed.
// The seam is process-wide: one such object at a time.
#ifndef ORVELLA_TESTS_SUPPORT_OS_HOOKS_H
#define ORVELLA_TESTS_SUPPORT_OS_HOOKS_H

#include "platform/os.h"

namespace orvella_test {

template <class Hooked>
class OsHooks {
 public:
  OsHooks(const OsHooks&) = delete;
  OsHooks& operator=(const OsHooks&) = delete;

 protected:
  OsHooks() : hooks_() {
    self_ = static_cast<Hooked*>(this);
    hooks_.seek = &Hooked::Seek;
    hooks_.write = &Hooked::Write;
    hooks_.freeBytes = &Hooked::Free;
    hooks_.volumeIsNtfs = &Hooked::Ntfs;
    orvella::os::InstallHooks(&hooks_);
  }
  ~OsHooks() {
    orvella::os::InstallHooks(nullptr);
    self_ = nullptr;
  }
  static Hooked* Self() { return self_; }

 private:
  static inline Hooked* self_ = nullptr;
  orvella::os::Hooks hooks_;
};

}  // namespace orvella_test

#endif  // ORVELLA_TESTS_SUPPORT_OS_HOOKS_H
