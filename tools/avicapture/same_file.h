// Identity of a file whatever path names it (links, other spellings), so
// that the output is never one of the inputs.
#ifndef AVICAPTURE_SAME_FILE_H
#define AVICAPTURE_SAME_FILE_H

#include <stdint.h>
#include <stdio.h>

#include <string>

namespace avicapture {

struct FileId {
  uint64_t volume;
  uint64_t file;
  bool operator==(const FileId& other) const {
    return volume == other.volume && file == other.file;
  }
};

// False when the path names no file that can be looked at (not there yet).
bool IdentifyPath(const std::string& path, FileId* id);
// False when the stream is on no file that can be looked at.
bool IdentifyOpenFile(FILE* file, FileId* id);

}  // namespace avicapture

#endif
