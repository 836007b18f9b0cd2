// The output file: created once, then positioned absolutely and written in
// full or not at all. Every byte of a capture file goes through here.
#ifndef ORVELLA_PLATFORM_FILE_WRITER_H
#define ORVELLA_PLATFORM_FILE_WRITER_H

#include <stdint.h>

#include <memory>

#include "os.h"

namespace orvella {

class FileWriter {
 public:
  // Throws std::runtime_error("FileWriter") when the file cannot be created.
  explicit FileWriter(const wchar_t* path);
  // Takes over a file opened for repair; it is closed with the writer.
  explicit FileWriter(os::FileHandle existing);
  // A second writer of shared's file for another thread: every write goes
  // to an offset (os::WriteAt, which must keep the position there:
  // os::PositionedWriteKeepsPosition), SeekTo only says which; it has a
  // buffer of its own and leaves the file open.
  struct AtOffsets {};
  FileWriter(const FileWriter& shared, AtOffsets);
  ~FileWriter();

  bool Create(const wchar_t* path);
  bool SeekTo(uint64_t offset) {
    if (atOffsets_) return (offset_ = offset), true;
    return os::Seek(handle_, offset);
  }
  bool WriteBytes(const void* data, uint32_t size) {
    if (atOffsets_) {
      offset_ += size;
      return os::WriteAt(handle_, offset_ - size, data, size, offset_);
    }
    return os::Write(handle_, data, size);
  }
  // size bytes at offset, positioned at resume afterwards.
  bool WriteAt(uint64_t offset, const void* data, uint32_t size, uint64_t resume) {
    return os::WriteAt(handle_, offset, data, size, resume);
  }
  // A sample chunk: header, data and the pad byte of an odd size.
  bool WriteChunk(const uint8_t* header, const void* data, uint32_t size) {
    return os::WriteChunk(handle_, header, data, size);
  }
  // Chunks one after the other (see os::WriteChunks): how many were written whole.
  uint32_t WriteChunks(const os::ChunkPiece* chunks, uint32_t count) {
    return os::WriteChunks(handle_, chunks, count);
  }
  bool Truncate(uint64_t length) { return os::Truncate(handle_, length); }
  bool ShrinkTo(uint64_t length) { return os::ShrinkTo(handle_, length); }
  bool AllocatesLate() const { return os::AllocatesLate(handle_); }
  bool Reserve(uint64_t offset, uint64_t length) {
    return os::Reserve(handle_, offset, length);
  }
  bool Sync() { return os::Sync(handle_); }

  // A buffer of at least size bytes in which a chunk is formed before its
  // one write; kept for the file's life, so a size asked for once (before a
  // checkpoint or at open) never allocates again. Null when memory runs out.
  uint8_t* Buffer(size_t size);

  // Free bytes available to the caller on the file's volume.
  bool FreeBytes(uint64_t* bytes) const {
    return os::FreeBytes(handle_, directory_.get(), bytes);
  }

  // The output path without its last component, ending in a separator.
  const wchar_t* directory() const { return directory_.get(); }
  // Whether the volume holds files past 4 GiB (NTFS on Windows).
  bool ntfs() const { return ntfs_; }

 private:
  FileWriter(const FileWriter&);
  FileWriter& operator=(const FileWriter&);

  os::FileHandle handle_;
  std::unique_ptr<wchar_t[]> directory_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t bufferSize_;
  bool ntfs_;
  bool atOffsets_ = false;
  uint64_t offset_ = 0;  // where the next WriteBytes goes, at offsets only
};

}  // namespace orvella

#endif
