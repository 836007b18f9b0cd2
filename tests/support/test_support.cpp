/*
 * Provides temporary folders, whole-file reads and writes, and the hooks that stand in for the OS
 * layer. The static hooks reach the live injector through Self(). Seek and Write ask Next() for
 * the fate of each call and share its numbering, while Free and Ntfs use preset answers outside
 * it. What is not faked goes to the Real functions.
 */
#include "test_support.h"

#include <fstream>
#include <random>
#include <stdexcept>

namespace orvella_test {

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() /
                         ("orvella-test-" + std::to_string(rd()) + std::to_string(attempt));
    std::error_code ec;
    // False without an error when the folder already exists, so the destructor removes only a
    // folder made here.
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::vector<uint8_t> ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

FaultInjector::Mode FaultInjector::Next() {
  ++calls_;
  // Checked before failAt_, so it wins when both match, and fired_ then stays unchanged. Zero
  // turns it off.
  if (failFrom_ != 0 && calls_ >= failFrom_) return kFail;
  if (calls_ == failAt_) {
    fired_ = true;
    return mode_;
  }
  return kNone;
}

bool FaultInjector::Seek(orvella::os::FileHandle f, uint64_t offset) {
  FaultInjector& self = *Self();
  ++self.seeks_;
  if (self.Next() != kNone) return false;
  return orvella::os::RealSeek(f, offset);
}

bool FaultInjector::Write(orvella::os::FileHandle f, const void* data, uint32_t size) {
  FaultInjector& self = *Self();
  ++self.writes_;
  switch (self.Next()) {
    case kFail:
      return false;
    case kShort:
      // With size 10, 9 bytes reach the file; with size 1, none do.
      if (size > 1) orvella::os::RealWrite(f, data, size - 1);
      return false;
    case kNone:
      break;
  }
  return orvella::os::RealWrite(f, data, size);
}

bool FaultInjector::Free(orvella::os::FileHandle f, const wchar_t* folder, uint64_t* bytes) {
  FaultInjector& self = *Self();
  ++self.freeQueries_;
  if (self.freeFails_) return false;
  if (self.fakeFree_) {
    *bytes = self.freeBytes_;
    return true;
  }
  return orvella::os::RealFreeBytes(f, folder, bytes);
}

bool FaultInjector::Ntfs(const wchar_t* root) {
  FaultInjector& self = *Self();
  if (self.fakeNtfs_) return self.ntfs_;
  return orvella::os::RealVolumeIsNtfs(root);
}

}  // namespace orvella_test
