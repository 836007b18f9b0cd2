// Win32 implementation of the OS layer.
#include <windows.h>
#include <shlwapi.h>
#include <string.h>
#include <wchar.h>

#include <new>

#include "capture_lock.h"
#include "os.h"
#include "os_raw_write.h"
#include "zel_file.h"

namespace orvella {
namespace os {

const FileHandle kInvalidFile = reinterpret_cast<FileHandle>(INVALID_HANDLE_VALUE);
const wchar_t kPathSeparator = L'\\';

namespace {
HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace

FileHandle CreateOutputFile(const wchar_t* path) {
  // Opened, locked, then emptied: a file another capture holds keeps its
  // contents.
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, NULL, OPEN_ALWAYS, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return kInvalidFile;
  if (!TakeCaptureLock(reinterpret_cast<FileHandle>(h), true) || !SetEndOfFile(h)) {
    CloseHandle(h);
    return kInvalidFile;
  }
  return reinterpret_cast<FileHandle>(h);
}

bool RealSeek(FileHandle file, uint64_t offset) {
  if (offset > 0x7FFFFFFFFFFFFFFFull) return false;
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(AsHandle(file), to, NULL, FILE_BEGIN) != 0;
}

namespace {
RawWriteCall g_rawWrite = 0;  // tests only
}  // namespace

void ReplaceRawWrite(RawWriteCall call) { g_rawWrite = call; }

namespace {

// Counts what reached the file, also when it fails.
// WriteFile may report success with fewer bytes than it was given (a pipe,
// some redirectors): the rest goes on from there; no progress is a failure.
bool WriteCounting(FileHandle file, const void* data, uint32_t size, uint64_t* moved) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    DWORD written = 0;
    bool ok;
    if (__builtin_expect(g_rawWrite != 0, 0)) {
      uint32_t taken = 0;
      ok = g_rawWrite(file, p, size, &taken);
      written = taken;
    } else {
      ok = WriteFile(AsHandle(file), p, size, &written, NULL) != 0;
    }
    if (written > size) return false;
    *moved += written;
    if (!ok || written == 0) return false;
    p += written;
    size -= written;
  }
  return true;
}

}  // namespace

bool RealWrite(FileHandle file, const void* data, uint32_t size) {
  uint64_t moved = 0;
  return WriteCounting(file, data, size, &moved);
}

// A synchronous handle moves its position past what an offset write wrote:
// it goes back to where the caller writes on.
bool RealWriteAt(FileHandle file, uint64_t offset, const void* data, uint32_t size,
                 uint64_t resume) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD written = 0;
  return WriteFile(AsHandle(file), data, size, &written, &at) != 0 && written == size &&
         RealSeek(file, resume);
}

// Two (three with a pad byte) WriteFile calls: Windows has no gather write
// for a file opened without buffering restrictions.
bool RealWriteChunk(FileHandle file, const uint8_t* header, const void* data, uint32_t size) {
  static const uint8_t kPad = 0;
  return RealWrite(file, header, 8) && RealWrite(file, data, size) &&
         ((size & 1) == 0 || RealWrite(file, &kPad, 1));
}

// One chunk at a time: Windows has no gather write for such a handle.
uint32_t RealWriteChunks(FileHandle file, const ChunkPiece* chunks, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    if (!RealWriteChunk(file, chunks[i].header, chunks[i].data, chunks[i].size)) return i;
  return count;
}

// The run gathered into the staging buffer, one WriteFile each time it is
// full; a piece larger than half of it goes from its own buffer, after what
// was gathered before it.
uint32_t RealWriteChunksStaged(FileHandle file, const ChunkPiece* chunks, uint32_t count,
                               uint8_t* staging, uint32_t room) {
  static const uint8_t kPad = 0;
  if (count > kMaxChunkRun) count = kMaxChunkRun;
  uint32_t used = 0;
  uint64_t moved = 0;
  auto flush = [&] {
    const uint32_t size = used;
    used = 0;
    return size == 0 || WriteCounting(file, staging, size, &moved);
  };
  auto put = [&](const void* bytes, uint32_t size) {
    if (room - used < size && !flush()) return false;
    if (room - used < size || size > room / 2) return flush() && WriteCounting(file, bytes, size, &moved);
    memcpy(staging + used, bytes, size);
    used += size;
    return true;
  };
  bool ok = true;
  for (uint32_t i = 0; ok && i < count; ++i)
    ok = put(chunks[i].header, 8) && put(chunks[i].data, chunks[i].size) &&
         ((chunks[i].size & 1) == 0 || put(&kPad, 1));
  if (ok && flush()) return count;
  return WholeChunks(chunks, count, moved);
}

bool Truncate(FileHandle file, uint64_t length) {
  return RealSeek(file, length) && SetEndOfFile(AsHandle(file)) != 0;
}

bool ShrinkTo(FileHandle file, uint64_t length) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(AsHandle(file), &size)) return false;
  if (static_cast<uint64_t>(size.QuadPart) < length) return true;
  return Truncate(file, length);
}

// Zeros over the part of the region past the end of the file: NTFS would
// allocate a skipped region anyway, but the file systems of other hosts
// (Wine's) leave it a hole that a full disk then refuses to fill. Data in
// the file is not touched, and the file position stays where it was.
bool RealReserve(FileHandle file, uint64_t offset, uint64_t length) {
  const uint64_t kLimit = 0x7FFFFFFFFFFFFFFFull;
  static char zeros[65536];
  if (length == 0) return true;
  if (offset > kLimit || length > kLimit - offset) return false;
  HANDLE h = AsHandle(file);
  LARGE_INTEGER size, here, none;
  none.QuadPart = 0;
  if (!GetFileSizeEx(h, &size) || !SetFilePointerEx(h, none, &here, FILE_CURRENT))
    return false;
  uint64_t at = static_cast<uint64_t>(size.QuadPart);
  if (at < offset) at = offset;
  const uint64_t end = offset + length;
  bool ok = at >= end || RealSeek(file, at);
  while (ok && at < end) {
    DWORD chunk = end - at < sizeof zeros ? static_cast<DWORD>(end - at) : sizeof zeros;
    DWORD written = 0;
    ok = WriteFile(h, zeros, chunk, &written, NULL) != 0 && written == chunk;
    at += chunk;
  }
  return SetFilePointerEx(h, here, NULL, FILE_BEGIN) != 0 && ok;
}

void Close(FileHandle file) { CloseHandle(AsHandle(file)); }

bool RealSync(FileHandle file) { return FlushFileBuffers(AsHandle(file)) != 0; }

FileHandle OpenExistingFile(const wchar_t* path, bool writable, OpenFailure* why) {
  // A capture still running opened its file without sharing: this fails.
  HANDLE h = CreateFileW(path, GENERIC_READ | (writable ? GENERIC_WRITE : 0),
                         writable ? 0 : FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (why) {
    DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    *why = h != INVALID_HANDLE_VALUE ? OpenFailure::kNone
           : error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? OpenFailure::kMissing
           : error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? OpenFailure::kInUse
           : error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ? OpenFailure::kDenied
                                                                            : OpenFailure::kOther;
    if (h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_DISK) {
      CloseHandle(h);
      h = INVALID_HANDLE_VALUE;
      *why = OpenFailure::kNotAFile;
    }
  }
  // Under Wine a native capture is not seen by the sharing mode, only by
  // the capture lock.
  if (h != INVALID_HANDLE_VALUE && !TakeCaptureLock(reinterpret_cast<FileHandle>(h), writable)) {
    CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
    if (why) *why = OpenFailure::kInUse;
  }
  return reinterpret_cast<FileHandle>(h);
}

bool ReadAt(FileHandle file, uint64_t offset, void* data, uint32_t size) {
  uint8_t* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(AsHandle(file), p, size, &got, &at) || got == 0) return false;
    p += got, offset += got, size -= got;
  }
  return true;
}

bool FileSize(FileHandle file, uint64_t* size) {
  LARGE_INTEGER length;
  if (!GetFileSizeEx(AsHandle(file), &length)) return false;
  *size = static_cast<uint64_t>(length.QuadPart);
  return true;
}

bool AllocatesLate(FileHandle) { return false; }

uint64_t MonotonicMilliseconds() { return GetTickCount64(); }

bool RealFreeBytes(FileHandle, const wchar_t* folder, uint64_t* bytes) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(folder, &available, NULL, NULL)) return false;
  *bytes = available.QuadPart;
  return true;
}

bool RealVolumeIsNtfs(const wchar_t* root) {
  wchar_t name[7];
  if (!GetVolumeInformationW(root, NULL, 0, NULL, NULL, NULL, name, 7))
    return false;
  return NamedFileSystemHoldsLargeFiles(name);
}

// The last component of a full path can name a stream ("x.avi:s"), whose
// colon PathRemoveFileSpecW takes for the end of a drive: it goes first.
void RemoveFileSpec(wchar_t* path) {
  wchar_t* last = wcsrchr(path, L'\\');
  if (last) last[1] = 0;
  PathRemoveFileSpecW(path);
}

void StripToRoot(wchar_t* path) { PathStripToRootW(path); }

uint32_t FullPath(const wchar_t* path, wchar_t* buffer, uint32_t count) {
  if (!path || !path[0]) return 0;
  DWORD length = GetFullPathNameW(path, buffer ? count : 0, buffer, NULL);
  if (length == 0) return 0;
  if (!buffer) return length;
  // Too small a buffer gets the count it would need.
  return length < count ? length + 1 : 0;
}

int NarrowToWide(const char* text, wchar_t* buffer, int count) {
  return MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, buffer, count);
}

int Utf8ToWide(const char* text, wchar_t* buffer, int count) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, buffer, count);
}

}  // namespace os
}  // namespace orvella

uint32_t CZelFile::AddPrefixToPath(const wchar_t* source, wchar_t* destination,
                                   uint32_t size) {
  if (!source || !source[0]) return 0;
  // Already in the form the system takes as it is.
  if (wcsncmp(source, L"\\\\?\\", 4) == 0) {
    uint32_t needed = static_cast<uint32_t>(wcslen(source) + 1);
    if (!destination) return needed;
    if (size < needed) return 0;
    wmemcpy(destination, source, needed);
    return needed;
  }
  uint32_t full = orvella::os::FullPath(source, 0, 0);
  if (full == 0) return 0;
  wchar_t* absolute = new (std::nothrow) wchar_t[full];
  if (!absolute) return 0;
  uint32_t length = orvella::os::FullPath(source, absolute, full);
  if (length == 0) {
    delete[] absolute;
    return 0;
  }
  length -= 1;
  // \\server\share\x becomes \\?\UNC\server\share\x; C:\x becomes \\?\C:\x.
  bool unc = length > 2 && absolute[0] == L'\\' && absolute[1] == L'\\';
  const wchar_t* prefix = unc ? L"\\\\?\\UNC\\" : L"\\\\?\\";
  const wchar_t* rest = unc ? absolute + 2 : absolute;
  uint32_t needed =
      static_cast<uint32_t>(wcslen(prefix) + wcslen(rest) + 1);
  uint32_t result = needed;
  if (destination) {
    if (size < needed) {
      result = 0;
    } else {
      wcscpy(destination, prefix);
      wcscat(destination, rest);
    }
  }
  delete[] absolute;
  return result;
}
