// Everything the library asks of the operating system. Two implementations
// (os_win32.cpp, os_posix.cpp); CMake picks one. Nothing above this layer
// knows which.
#ifndef ORVELLA_PLATFORM_OS_H
#define ORVELLA_PLATFORM_OS_H

#include <stddef.h>
#include <stdint.h>

namespace orvella {
namespace os {

typedef intptr_t FileHandle;
extern const FileHandle kInvalidFile;

// The character that ends a folder in a path.
extern const wchar_t kPathSeparator;

// Opens path for writing only, replacing any file of that name, with no
// sharing. kInvalidFile on failure.
FileHandle CreateOutputFile(const wchar_t* path);
// Absolute positioning from the start of the file.
bool Seek(FileHandle file, uint64_t offset);
// True only when all size bytes were written; a partial write goes on from
// where it stopped.
bool Write(FileHandle file, const void* data, uint32_t size);
// size bytes at offset, the file then positioned at resume (where the
// caller writes on): one pwrite on POSIX, which leaves the position alone.
bool WriteAt(FileHandle file, uint64_t offset, const void* data, uint32_t size, uint64_t resume);
// One sample chunk at the current position: the 8-byte header, size bytes
// of data and, for an odd size, a zero pad byte, as one system call where
// the system allows (writev on POSIX, the data never copied). True only
// when every byte was written.
bool WriteChunk(FileHandle file, const uint8_t* header, const void* data, uint32_t size);
// A run of sample chunks at the current position, one after the other, each
// as WriteChunk writes it, in as few system calls as the system allows
// (writev of every part on POSIX; one chunk at a time on Windows, unless
// the thread lent a staging buffer, below). Returns
// how many leading chunks were written whole: count when all were. At most
// kMaxChunkRun chunks.
struct ChunkPiece {
  const uint8_t* header;  // 8 bytes
  const void* data;
  uint32_t size;
};
const uint32_t kMaxChunkRun = 256;  // 3 parts each stay within IOV_MAX (1024)
// How many of the chunks lie wholly within the first `moved` bytes of a run
// written as header, data and pad byte each: what a write stopped partway
// leaves in the file.
inline uint32_t WholeChunks(const ChunkPiece* chunks, uint32_t count, uint64_t moved) {
  uint32_t whole = 0;
  for (uint64_t end = 0; whole < count; ++whole) {
    end += 8 + static_cast<uint64_t>(chunks[whole].size) + (chunks[whole].size & 1);
    if (end > moved) break;
  }
  return whole;
}
uint32_t WriteChunks(FileHandle file, const ChunkPiece* chunks, uint32_t count);
// A buffer the calling thread lends to its own WriteChunks calls (a queue's
// writer thread, which owns it): small pieces are gathered there and go out
// as one contiguous write (POSIX: one part of the writev; Windows: one
// WriteFile for as many chunks as fill it). Null takes it back. The file's
// bytes are the same either way.
void LendChunkStaging(uint8_t* buffer, uint32_t size);
// Sets the file's length; what lies past it is dropped.
bool Truncate(FileHandle file, uint64_t length);
// Cuts the file to length, releasing what lies past it (blocks reserved
// beyond the end too); a shorter file keeps its length and loses only the
// blocks reserved past its end.
bool ShrinkTo(FileHandle file, uint64_t length);
// Makes [offset, offset + length) take real space on the volume, so that
// writing into it later cannot fail for want of room. Best effort. The
// file may grow to offset + length (Windows writes zeros past its end); the
// position stays where it was.
bool Reserve(FileHandle file, uint64_t offset, uint64_t length);
void Close(FileHandle file);
// Hands what was written to the device (fsync, FlushFileBuffers).
bool Sync(FileHandle file);
// Whether WriteAt leaves alone the position the next Write or WriteChunk
// goes to, so that one thread may write at offsets while another writes on
// at the position (pwrite on POSIX). Not on Windows, where a synchronous
// handle moves its position with every write and takes one call at a time;
// nor under test hooks that stand for a positioned write with a seek and a
// write.
bool PositionedWriteKeepsPosition();

// Why an existing file could not be opened, for a message a person can act on.
enum class OpenFailure { kNone, kMissing, kDenied, kInUse, kNotAFile, kOther };
// An existing file, for repair: read and write, or read only; no sharing
// with a writer that still has it open. kInvalidFile on failure, with the
// reason in *why when it is given.
FileHandle OpenExistingFile(const wchar_t* path, bool writable, OpenFailure* why = nullptr);
// Exactly size bytes at offset; false on a short read.
bool ReadAt(FileHandle file, uint64_t offset, void* data, uint32_t size);
bool FileSize(FileHandle file, uint64_t* size);

// Whether the file's volume allocates blocks only when it writes pages back
// (ext4), so that blocks reserved ahead of the data save work per page.
bool AllocatesLate(FileHandle file);

// Milliseconds from an arbitrary start, never going back; cheap enough for
// every sample (no system call on Linux).
uint64_t MonotonicMilliseconds();

// Free bytes available to the caller on the volume that holds the open
// file, whose folder is given (Windows asks by folder, POSIX by handle).
bool FreeBytes(FileHandle file, const wchar_t* folder, uint64_t* bytes);
// Whether the volume whose root is given holds files past 4 GiB: every
// volume but those of the FAT family (FAT12, FAT16, FAT32; exFAT holds
// files of any size); false also when the kind cannot be asked.
bool VolumeIsNtfs(const wchar_t* root);
// The same by the file-system name GetVolumeInformationW gives ("FAT",
// "FAT32"), and by statfs's f_type (the msdos/vfat magic).
bool NamedFileSystemHoldsLargeFiles(const wchar_t* name);
bool FileSystemTypeHoldsLargeFiles(unsigned long type);

// In place: the path without its last component (a bare name gives the
// current folder).
void RemoveFileSpec(wchar_t* path);
// In place: the part of a folder path that names its volume.
void StripToRoot(wchar_t* path);

// Narrow (system code page; UTF-8 on POSIX) to wide, terminating NUL
// included in the count, with the contract of MultiByteToWideChar(-1):
// a null buffer asks for the count; 0 means failure.
int NarrowToWide(const char* text, wchar_t* buffer, int count);
// The same from UTF-8 on every system; invalid UTF-8 fails.
int Utf8ToWide(const char* text, wchar_t* buffer, int count);

// Test seam: replaces the operations below. Installed only by test
// binaries; a null member means the real operation. A write hook also
// takes WriteChunk, one call for each of its pieces in file order.
// writeAt, when given, takes WriteAt as the positioned write it is (the
// position left alone, also across threads); without it WriteAt reaches
// seek and write as a seek, a write and a seek back.
struct Hooks {
  bool (*seek)(FileHandle file, uint64_t offset);
  bool (*write)(FileHandle file, const void* data, uint32_t size);
  bool (*freeBytes)(FileHandle file, const wchar_t* folder, uint64_t* bytes);
  bool (*volumeIsNtfs)(const wchar_t* root);
  bool (*writeAt)(FileHandle file, uint64_t offset, const void* data, uint32_t size);
  bool (*reserve)(FileHandle file, uint64_t offset, uint64_t length);
  bool (*sync)(FileHandle file);
};
void InstallHooks(const Hooks* hooks);  // null removes them

// The real operations, for hooks that pass calls through.
bool RealSeek(FileHandle file, uint64_t offset);
bool RealWrite(FileHandle file, const void* data, uint32_t size);
bool RealWriteAt(FileHandle file, uint64_t offset, const void* data, uint32_t size,
                 uint64_t resume);
bool RealWriteChunk(FileHandle file, const uint8_t* header, const void* data, uint32_t size);
uint32_t RealWriteChunks(FileHandle file, const ChunkPiece* chunks, uint32_t count);
uint32_t RealWriteChunksStaged(FileHandle file, const ChunkPiece* chunks, uint32_t count,
                               uint8_t* staging, uint32_t room);
bool RealFreeBytes(FileHandle file, const wchar_t* folder, uint64_t* bytes);
bool RealReserve(FileHandle file, uint64_t offset, uint64_t length);
bool RealSync(FileHandle file);
bool RealVolumeIsNtfs(const wchar_t* root);

// The absolute form of path, resolved against the current folder now, with
// the contract of CZelFile::AddPrefixToPath: a null buffer asks for the
// count, NUL included; 0 means failure. POSIX: the path as it is, since the
// volume is asked by handle there.
uint32_t FullPath(const wchar_t* path, wchar_t* buffer, uint32_t count);

}  // namespace os
}  // namespace orvella

#endif
