#include <io.h>
#include <windows.h>

#include "same_file.h"

namespace avicapture {

namespace {

// The volume serial number and file index name one file on one volume,
// whichever path or link reaches it.
bool FromHandle(HANDLE handle, FileId* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return false;
  id->volume = info.dwVolumeSerialNumber;
  id->file = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

}  // namespace

// The narrow path is taken in the ANSI code page, as fopen and the library's
// narrow Open take it.
bool IdentifyPath(const std::string& path, FileId* id) {
  HANDLE handle = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
  bool known = FromHandle(handle, id);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return known;
}

bool IdentifyOpenFile(FILE* file, FileId* id) {
  return FromHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))), id);
}

}  // namespace avicapture
