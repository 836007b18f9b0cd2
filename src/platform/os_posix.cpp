// POSIX implementation of the OS layer. Wide paths are UTF-8 on disk.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#if defined(__linux__)
#include <linux/falloc.h>
#endif
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

#include <new>

#include "capture_lock.h"
#include "os.h"
#include "os_raw_write.h"
#include "zel_file.h"

namespace orvella {
namespace os {

const FileHandle kInvalidFile = -1;
const wchar_t kPathSeparator = L'/';

namespace {

// UTF-8 bytes of one code point; 0 for a value that is not a scalar value.
size_t EncodeUtf8(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c >= 0xD800 && c <= 0xDFFF) return 0;
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  if (c <= 0x10FFFF) {
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
  }
  return 0;
}

// A wide path as the NUL-terminated UTF-8 the system calls take. Short
// paths stay on the stack, so converting them cannot run out of memory.
class Utf8Path {
 public:
  explicit Utf8Path(const wchar_t* path) : text_(0) {
    if (!path) return;
    size_t length = wcslen(path);
    char* text = length * 4 < sizeof inline_ ? inline_
                                              : new (std::nothrow) char[length * 4 + 1];
    if (!text) return;
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
      size_t n = EncodeUtf8(static_cast<uint32_t>(path[i]), text + used);
      if (n == 0) {
        if (text != inline_) delete[] text;
        return;
      }
      used += n;
    }
    text[used] = 0;
    text_ = text;
  }
  ~Utf8Path() {
    if (text_ != inline_) delete[] text_;
  }
  const char* get() const { return text_; }

 private:
  Utf8Path(const Utf8Path&);
  Utf8Path& operator=(const Utf8Path&);
  char* text_;
  char inline_[1024];
};

}  // namespace

FileHandle CreateOutputFile(const wchar_t* path) {
  Utf8Path name(path);
  if (!name.get() || !name.get()[0]) return kInvalidFile;
  // Without O_NONBLOCK a FIFO with no reader would hold the open forever;
  // it is refused below like anything else that is not a regular file.
  int fd = open(name.get(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return kInvalidFile;
  // No sharing: a second writer fails before the file loses its contents.
  struct stat info;
  // A new file is not truncated: on ext4 a truncation of the open file makes
  // its close flush every page written since.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !TakeCaptureLock(fd, true) || fstat(fd, &info) != 0 ||
      !S_ISREG(info.st_mode) || (info.st_size != 0 && ftruncate(fd, 0) != 0) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return kInvalidFile;
  }
  return fd;
}

bool RealSeek(FileHandle file, uint64_t offset) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  return lseek(static_cast<int>(file), static_cast<off_t>(offset), SEEK_SET) ==
         static_cast<off_t>(offset);
}

namespace {

RawWriteCall g_rawWrite = 0;  // tests only

// One write() moves at most 0x7FFFF000 bytes, and a signal may cut it
// short: only an error or no progress at all is a failure.
// moved (may be null) receives the bytes written, also when it fails.
bool WriteAll(FileHandle file, struct iovec* parts, int count, uint64_t* moved = nullptr) {
  while (count > 0) {
    ssize_t written = __builtin_expect(g_rawWrite != 0, 0)
                          ? g_rawWrite(static_cast<int>(file), parts, count)
                          : writev(static_cast<int>(file), parts, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    size_t done = static_cast<size_t>(written);
    if (moved) *moved += done;
    while (count > 0 && done >= parts->iov_len) {
      done -= parts->iov_len;
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + done;
      parts->iov_len -= done;
    }
  }
  return true;
}

}  // namespace

void ReplaceRawWrite(RawWriteCall call) { g_rawWrite = call; }

bool RealWrite(FileHandle file, const void* data, uint32_t size) {
  if (size == 0) return true;
  struct iovec part = {const_cast<void*>(data), size};
  return WriteAll(file, &part, 1);
}

bool RealWriteAt(FileHandle file, uint64_t offset, const void* data, uint32_t size, uint64_t) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = pwrite(static_cast<int>(file), p, size, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    p += written;
    offset += static_cast<uint64_t>(written);
    size -= static_cast<uint32_t>(written);
  }
  return true;
}

bool RealWriteChunk(FileHandle file, const uint8_t* header, const void* data, uint32_t size) {
  static const uint8_t kPad = 0;
  struct iovec parts[3] = {{const_cast<uint8_t*>(header), 8},
                           {const_cast<void*>(data), size},
                           {const_cast<uint8_t*>(&kPad), 1}};
  return WriteAll(file, parts, (size & 1) ? 3 : 2);
}

// Without a staging buffer every header, data and pad byte is its own part.
uint32_t RealWriteChunks(FileHandle file, const ChunkPiece* chunks, uint32_t count) {
  return RealWriteChunksStaged(file, chunks, count, nullptr, 0);
}

uint32_t RealWriteChunksStaged(FileHandle file, const ChunkPiece* chunks, uint32_t count,
                               uint8_t* staging, uint32_t room) {
  static const uint8_t kPad = 0;
  // Data up to this size is copied beside its header: the kernel's cost of
  // a part is more than the copy of so few bytes. Larger data goes as its
  // own part, never copied.
  const uint32_t kStagedData = 256;
  static_assert(3 * kMaxChunkRun <= IOV_MAX, "a run's parts fit one writev");
  if (count > kMaxChunkRun) count = kMaxChunkRun;
  struct iovec parts[3 * kMaxChunkRun];
  int n = 0;
  uint32_t used = 0;
  // Appends to the staging, as the last part when it is the staging's tail.
  auto stage = [&](const void* bytes, uint32_t size) {
    if (size == 0) return true;  // nothing to write (and no buffer to copy into)
    if (room - used < size) return false;
    memcpy(staging + used, bytes, size);
    if (n > 0 && static_cast<uint8_t*>(parts[n - 1].iov_base) + parts[n - 1].iov_len == staging + used)
      parts[n - 1].iov_len += size;
    else
      parts[n++] = {staging + used, size};
    used += size;
    return true;
  };
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t size = chunks[i].size;
    if (!stage(chunks[i].header, 8)) parts[n++] = {const_cast<uint8_t*>(chunks[i].header), 8};
    if (size > kStagedData || !stage(chunks[i].data, size))
      parts[n++] = {const_cast<void*>(chunks[i].data), size};
    if ((size & 1) && !stage(&kPad, 1)) parts[n++] = {const_cast<uint8_t*>(&kPad), 1};
  }
  uint64_t moved = 0;
  if (WriteAll(file, parts, n, &moved)) return count;
  return WholeChunks(chunks, count, moved);
}

bool Truncate(FileHandle file, uint64_t length) {
  return ftruncate(static_cast<int>(file), static_cast<off_t>(length)) == 0;
}

bool ShrinkTo(FileHandle file, uint64_t length) {
  struct stat info;
  if (fstat(static_cast<int>(file), &info) != 0) return false;
  // A shorter file keeps its length, but not the blocks reserved past its
  // end: ext4 releases them on a truncation to the length it has.
  if (static_cast<uint64_t>(info.st_size) < length) length = static_cast<uint64_t>(info.st_size);
  return Truncate(file, length);
}

bool RealReserve(FileHandle file, uint64_t offset, uint64_t length) {
  if (length == 0) return true;
#if defined(__linux__)
  // Blocks only: the file keeps its length, so a file closed without a
  // sample stays empty.
  return fallocate(static_cast<int>(file), FALLOC_FL_KEEP_SIZE,
                   static_cast<off_t>(offset), static_cast<off_t>(length)) == 0;
#else
  (void)file;
  (void)offset;
  return false;
#endif
}

void Close(FileHandle file) { close(static_cast<int>(file)); }

bool RealSync(FileHandle file) { return fsync(static_cast<int>(file)) == 0; }

FileHandle OpenExistingFile(const wchar_t* path, bool writable, OpenFailure* why) {
  OpenFailure unused;
  if (!why) why = &unused;
  *why = OpenFailure::kOther;
  Utf8Path name(path);
  if (!name.get() || !name.get()[0]) return kInvalidFile;
  int fd = open(name.get(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) *why = OpenFailure::kMissing;
    if (errno == EACCES || errno == EPERM || errno == EROFS) *why = OpenFailure::kDenied;
    if (errno == EISDIR) *why = OpenFailure::kNotAFile;
    return kInvalidFile;
  }
  // A capture still running holds its exclusive lock: never repair under it.
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fstat(fd, &info) == 0) *why = OpenFailure::kNotAFile;
    close(fd);
    return kInvalidFile;
  }
  if (flock(fd, (writable ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) *why = OpenFailure::kInUse;
    close(fd);
    return kInvalidFile;
  }
  // The same for a capture of the Windows build under Wine.
  if (!TakeCaptureLock(fd, writable)) {
    *why = OpenFailure::kInUse;
    close(fd);
    return kInvalidFile;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  *why = OpenFailure::kNone;
  return fd;
}

bool ReadAt(FileHandle file, uint64_t offset, void* data, uint32_t size) {
  uint8_t* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    ssize_t got = pread(static_cast<int>(file), p, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got, offset += static_cast<uint64_t>(got), size -= static_cast<uint32_t>(got);
  }
  return true;
}

bool FileSize(FileHandle file, uint64_t* size) {
  struct stat info;
  if (fstat(static_cast<int>(file), &info) != 0) return false;
  *size = static_cast<uint64_t>(info.st_size);
  return true;
}

// Measured on ext4 only: there the delayed allocation of every page costs
// a fifth of the time of a capture. On tmpfs reserving ahead is slower.
bool AllocatesLate(FileHandle file) {
  struct statfs info;
  const unsigned long kExt4 = 0xEF53;
  return fstatfs(static_cast<int>(file), &info) == 0 &&
         static_cast<unsigned long>(info.f_type) == kExt4;
}

uint64_t MonotonicMilliseconds() {
  struct timespec now;
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) return 0;
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// The open file names its volume: no path to convert or look up per sample.
// fstatfs rather than fstatvfs: the same system call without glibc's
// conversion of the result.
bool RealFreeBytes(FileHandle file, const wchar_t*, uint64_t* bytes) {
  struct statfs info;
  if (fstatfs(static_cast<int>(file), &info) != 0) return false;
  uint64_t unit = info.f_frsize ? static_cast<uint64_t>(info.f_frsize)
                                : static_cast<uint64_t>(info.f_bsize);
  *bytes = static_cast<uint64_t>(info.f_bavail) * unit;
  return true;
}

bool RealVolumeIsNtfs(const wchar_t* root) {
  Utf8Path name(root);
  struct statfs info;
  if (!name.get() || statfs(name.get(), &info) != 0) return false;
  return FileSystemTypeHoldsLargeFiles(static_cast<unsigned long>(info.f_type));
}

void RemoveFileSpec(wchar_t* path) {
  wchar_t* slash = wcsrchr(path, L'/');
  if (!slash) {
    wcscpy(path, L".");  // callers leave room for two more characters
  } else if (slash == path) {
    path[1] = 0;
  } else {
    *slash = 0;
  }
}

// Any folder on a volume names that volume for statfs.
void StripToRoot(wchar_t*) {}

int NarrowToWide(const char* text, wchar_t* buffer, int count) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  int produced = 0;
  for (;;) {
    uint32_t c = *p++;
    int extra = 0;
    uint32_t minimum = 0;
    if (c < 0x80) {
    } else if ((c & 0xE0) == 0xC0) {
      c &= 0x1F, extra = 1, minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      c &= 0x0F, extra = 2, minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      c &= 0x07, extra = 3, minimum = 0x10000;
    } else {
      return 0;
    }
    for (int i = 0; i < extra; ++i) {
      if ((*p & 0xC0) != 0x80) return 0;
      c = (c << 6) | (*p++ & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    if (buffer) {
      if (produced >= count) return 0;
      buffer[produced] = static_cast<wchar_t>(c);
    }
    ++produced;
    if (c == 0) return produced;
  }
}

// The system's narrow text is UTF-8 here.
int Utf8ToWide(const char* text, wchar_t* buffer, int count) {
  return NarrowToWide(text, buffer, count);
}

}  // namespace os
}  // namespace orvella

uint32_t CZelFile::AddPrefixToPath(const wchar_t* source, wchar_t* destination,
                                   uint32_t size) {
  if (!source) return 0;
  size_t needed = wcslen(source) + 1;
  if (needed > 0xFFFFFFFFu) return 0;
  if (!destination) return static_cast<uint32_t>(needed);
  if (size < needed) return 0;
  wmemcpy(destination, source, needed);
  return static_cast<uint32_t>(needed);
}

namespace orvella {
namespace os {

// The path as it is, as the file is created from it: the volume is asked by
// handle, and the file system resolves a relative name once, at creation.
uint32_t FullPath(const wchar_t* path, wchar_t* buffer, uint32_t count) {
  return CZelFile::AddPrefixToPath(path, buffer, count);
}

}  // namespace os
}  // namespace orvella
