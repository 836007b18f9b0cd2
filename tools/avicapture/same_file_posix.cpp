/*
 * Identifies a file by the device and inode numbers from stat or fstat, so hard links to one file
 * compare equal.
 */
#include <sys/stat.h>

#include "same_file.h"

namespace avicapture {

namespace {

FileId FromStat(const struct stat& s) {
  FileId id;
  id.volume = uint64_t(s.st_dev);
  id.file = uint64_t(s.st_ino);
  return id;
}

}  // namespace

bool IdentifyPath(const std::string& path, FileId* id) {
  struct stat s;
  // stat follows symbolic links, so a link yields its target's identity.
  if (stat(path.c_str(), &s) != 0) return false;
  *id = FromStat(s);
  return true;
}

bool IdentifyOpenFile(FILE* file, FileId* id) {
  struct stat s;
  if (fstat(fileno(file), &s) != 0) return false;
  *id = FromStat(s);
  return true;
}

}  // namespace avicapture
