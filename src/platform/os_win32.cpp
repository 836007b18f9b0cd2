// Win32 implementation of the OS layer.
#include <windows.h>
#include <shlwapi.h>
#include <wchar.h>

#include <new>

#include "os.h"
#include "zel_file.h"

namespace orvella {
namespace os {

const FileHandle kInvalidFile = reinterpret_cast<FileHandle>(INVALID_HANDLE_VALUE);
const wchar_t kPathSeparator = L'\\';

namespace {
HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
}  // namespace

FileHandle CreateOutputFile(const wchar_t* path) {
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  return reinterpret_cast<FileHandle>(h);
}

bool RealSeek(FileHandle file, uint64_t offset) {
  if (offset > 0x7FFFFFFFFFFFFFFFull) return false;
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(AsHandle(file), to, NULL, FILE_BEGIN) != 0;
}

bool RealWrite(FileHandle file, const void* data, uint32_t size) {
  DWORD written = 0;
  return WriteFile(AsHandle(file), data, size, &written, NULL) != 0 &&
         written == size;
}

// Two (three with a pad byte) WriteFile calls: Windows has no gather write
// for a file opened without buffering restrictions.
bool RealWriteChunk(FileHandle file, const uint8_t* header, const void* data, uint32_t size) {
  static const uint8_t kPad = 0;
  return RealWrite(file, header, 8) && RealWrite(file, data, size) &&
         ((size & 1) == 0 || RealWrite(file, &kPad, 1));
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

// NTFS fills a skipped region with allocated zeros when the file is
// extended past it, so there is nothing to reserve.
bool Reserve(FileHandle, uint64_t, uint64_t) { return true; }

void Close(FileHandle file) { CloseHandle(AsHandle(file)); }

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
  return lstrcmpW(name, L"NTFS") == 0;
}

void RemoveFileSpec(wchar_t* path) { PathRemoveFileSpecW(path); }

void StripToRoot(wchar_t* path) { PathStripToRootW(path); }

int NarrowToWide(const char* text, wchar_t* buffer, int count) {
  return MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, buffer, count);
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
  DWORD full = GetFullPathNameW(source, 0, NULL, NULL);
  if (full == 0) return 0;
  wchar_t* absolute = new (std::nothrow) wchar_t[full];
  if (!absolute) return 0;
  DWORD length = GetFullPathNameW(source, full, absolute, NULL);
  if (length == 0 || length >= full) {
    delete[] absolute;
    return 0;
  }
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
