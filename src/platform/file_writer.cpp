#include "file_writer.h"

#include <wchar.h>

#include <new>
#include <stdexcept>

#include "zel_file.h"

namespace orvella {

FileWriter::FileWriter(const wchar_t* path)
    : handle_(os::kInvalidFile), bufferSize_(0), ntfs_(false) {
  if (!Create(path)) {
    if (handle_ != os::kInvalidFile) os::Close(handle_);
    throw std::runtime_error("FileWriter");
  }
}

FileWriter::FileWriter(os::FileHandle existing)
    : handle_(existing), bufferSize_(0), ntfs_(true) {}

FileWriter::FileWriter(const FileWriter& shared, AtOffsets)
    : handle_(shared.handle_), bufferSize_(0), ntfs_(shared.ntfs_), atOffsets_(true) {}

uint8_t* FileWriter::Buffer(size_t size) {
  if (size > bufferSize_) {
    uint8_t* grown = new (std::nothrow) uint8_t[size];
    if (!grown) return 0;
    buffer_.reset(grown);
    bufferSize_ = size;
  }
  return buffer_.get();
}

FileWriter::~FileWriter() {
  if (handle_ != os::kInvalidFile && !atOffsets_) os::Close(handle_);
}

bool FileWriter::Create(const wchar_t* path) {
  // Resolved once, here: the folder, the volume and the file all follow
  // from this form, whatever the current folder is at a later Write.
  uint32_t count = os::FullPath(path, 0, 0);
  if (count == 0) return false;
  std::unique_ptr<wchar_t[]> full(new (std::nothrow) wchar_t[count]);
  if (!full || os::FullPath(path, full.get(), count) == 0) return false;
  size_t length = wcslen(full.get());
  // Room for the separator, and for a bare name that becomes "./".
  std::unique_ptr<wchar_t[]> work(new (std::nothrow) wchar_t[length + 3]);
  if (!work) return false;
  wmemcpy(work.get(), full.get(), length + 1);
  os::RemoveFileSpec(work.get());
  size_t folder = wcslen(work.get());
  if (folder == 0 || work[folder - 1] != os::kPathSeparator) {
    work[folder++] = os::kPathSeparator;
    work[folder] = 0;
  }
  directory_.reset(new (std::nothrow) wchar_t[folder + 1]);
  if (!directory_) return false;
  wmemcpy(directory_.get(), work.get(), folder + 1);

  os::StripToRoot(work.get());
  size_t root = wcslen(work.get());
  if (root == 0 || work[root - 1] != os::kPathSeparator) {
    work[root++] = os::kPathSeparator;
    work[root] = 0;
  }
  // An unreadable volume counts as not NTFS: only the stricter size limit
  // follows from it.
  ntfs_ = os::VolumeIsNtfs(work.get());
  work.reset();

  uint32_t needed = CZelFile::AddPrefixToPath(full.get(), 0, 0);
  if (needed == 0) return false;
  std::unique_ptr<wchar_t[]> prefixed(new (std::nothrow) wchar_t[needed]);
  if (!prefixed) return false;
  if (CZelFile::AddPrefixToPath(full.get(), prefixed.get(), needed) == 0)
    return false;
  handle_ = os::CreateOutputFile(prefixed.get());
  return handle_ != os::kInvalidFile;
}

}  // namespace orvella
