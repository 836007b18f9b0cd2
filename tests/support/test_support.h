// Shared test helpers: temporary folders on the real file system, reading a
// written file back, little-endian reads, and the fault injector that
// drives the OS layer's seam.
#ifndef ORVELLA_TESTS_TEST_SUPPORT_H
#define ORVELLA_TESTS_TEST_SUPPORT_H

#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os.h"
#include "support/os_hooks.h"

namespace orvella_test {

namespace fs = std::filesystem;

// A fresh folder, removed with its contents at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const fs::path& path() const { return path_; }
  fs::path file(const std::string& name) const { return path_ / name; }
  std::wstring wide(const std::string& name) const { return file(name).wstring(); }

 private:
  fs::path path_;
};

std::vector<uint8_t> ReadAll(const fs::path& file);
void WriteAll(const fs::path& file, const std::vector<uint8_t>& bytes);

inline uint16_t U16(const std::vector<uint8_t>& b, uint64_t at) {
  return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
inline uint32_t U32(const std::vector<uint8_t>& b, uint64_t at) {
  return static_cast<uint32_t>(b.at(at)) | (static_cast<uint32_t>(b.at(at + 1)) << 8) |
         (static_cast<uint32_t>(b.at(at + 2)) << 16) |
         (static_cast<uint32_t>(b.at(at + 3)) << 24);
}
inline uint64_t U64(const std::vector<uint8_t>& b, uint64_t at) {
  return U32(b, at) | (static_cast<uint64_t>(U32(b, at + 4)) << 32);
}
inline std::string Code(const std::vector<uint8_t>& b, uint64_t at) {
  return std::string(reinterpret_cast<const char*>(&b.at(at)), 4);
}

// Replaces the OS layer's seek, write, free-space and volume queries for its
// lifetime. Calls are numbered from 1 across seeks and writes together.
class FaultInjector : public OsHooks<FaultInjector> {
 public:
  enum Mode { kNone, kFail, kShort };

  // Call number `call` (a seek or a write) fails, or (for a write) writes
  // all but its last byte and reports failure.
  void FailCall(uint64_t call, Mode mode) { failAt_ = call, mode_ = mode; }
  // Every write from call number `call` on fails (a full disk).
  void FailFrom(uint64_t call) { failFrom_ = call; }
  void SetFreeBytes(uint64_t bytes) { freeBytes_ = bytes, fakeFree_ = true; }
  void SetFreeSpaceQueryFails() { freeFails_ = true; }
  void SetNtfs(bool ntfs) { ntfs_ = ntfs, fakeNtfs_ = true; }

  uint64_t calls() const { return calls_; }
  uint64_t seeks() const { return seeks_; }
  uint64_t writes() const { return writes_; }
  uint64_t freeQueries() const { return freeQueries_; }
  bool fired() const { return fired_; }

 private:
  friend class OsHooks<FaultInjector>;
  static bool Seek(orvella::os::FileHandle f, uint64_t offset);
  static bool Write(orvella::os::FileHandle f, const void* data, uint32_t size);
  static bool Free(orvella::os::FileHandle f, const wchar_t* folder, uint64_t* bytes);
  static bool Ntfs(const wchar_t* root);
  // What the numbered call should do.
  Mode Next();

  uint64_t calls_ = 0, seeks_ = 0, writes_ = 0, freeQueries_ = 0;
  uint64_t failAt_ = 0, failFrom_ = 0;
  Mode mode_ = kNone;
  bool fired_ = false;
  bool fakeFree_ = false, freeFails_ = false, fakeNtfs_ = false, ntfs_ = true;
  uint64_t freeBytes_ = 0;
};

// Runs the rest of a scope from inside a folder; the previous current
// folder comes back at its end.
class InFolder {
 public:
  explicit InFolder(const fs::path& folder) : saved_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~InFolder() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

}  // namespace orvella_test

#endif
