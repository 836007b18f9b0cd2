// Dispatch of the operations that tests may replace. The shipped library
// never installs hooks, so each call costs one well-predicted test.
#include "os.h"

namespace orvella {
namespace os {

namespace {
const Hooks* g_hooks = 0;
#if defined(_WIN32)
const bool kWriteAtKeepsPosition = false;
#else
const bool kWriteAtKeepsPosition = true;
#endif
// The calling thread's staging buffer (LendChunkStaging), or none.
thread_local uint8_t* t_staging = 0;
thread_local uint32_t t_stagingSize = 0;
}  // namespace

void LendChunkStaging(uint8_t* buffer, uint32_t size) {
  t_staging = buffer;
  t_stagingSize = buffer ? size : 0;
}

void InstallHooks(const Hooks* hooks) { g_hooks = hooks; }

bool Seek(FileHandle file, uint64_t offset) {
  if (__builtin_expect(g_hooks != 0, 0) && g_hooks->seek)
    return g_hooks->seek(file, offset);
  return RealSeek(file, offset);
}

bool Write(FileHandle file, const void* data, uint32_t size) {
  if (__builtin_expect(g_hooks != 0, 0) && g_hooks->write)
    return g_hooks->write(file, data, size);
  return RealWrite(file, data, size);
}

bool WriteAt(FileHandle file, uint64_t offset, const void* data, uint32_t size, uint64_t resume) {
  if (__builtin_expect(g_hooks != 0, 0) && g_hooks->writeAt)
    return g_hooks->writeAt(file, offset, data, size);
  // Through the hooks as the positioned write it stands for.
  if (__builtin_expect(g_hooks != 0, 0) && (g_hooks->seek || g_hooks->write))
    return Seek(file, offset) && Write(file, data, size) && Seek(file, resume);
  return RealWriteAt(file, offset, data, size, resume);
}

bool WriteChunk(FileHandle file, const uint8_t* header, const void* data, uint32_t size) {
  if (__builtin_expect(g_hooks != 0, 0) && g_hooks->write) {
    static const uint8_t kPad = 0;
    // The first refusal ends the chunk through the short-circuit &&, so a hook can fail the
    // header, the data or the pad on its own. A size of 5 gives calls of 8, 5 and 1 bytes; a size
    // of 4 gives 8 and 4.
    return g_hooks->write(file, header, 8) && g_hooks->write(file, data, size) &&
           ((size & 1) == 0 || g_hooks->write(file, &kPad, 1));
  }
  return RealWriteChunk(file, header, data, size);
}

uint32_t WriteChunks(FileHandle file, const ChunkPiece* chunks, uint32_t count) {
  // Through a write hook chunk by chunk, piece by piece, as the same chunks
  // written one at a time would reach it.
  if (__builtin_expect(g_hooks != 0, 0) && g_hooks->write) {
    for (uint32_t i = 0; i < count; ++i)
      if (!WriteChunk(file, chunks[i].header, chunks[i].data, chunks[i].size)) return i;
    return count;
  }
  if (t_staging) return RealWriteChunksStaged(file, chunks, count, t_staging, t_stagingSize);
  return RealWriteChunks(file, chunks, count);
}

bool Reserve(FileHandle file, uint64_t offset, uint64_t length) {
  if (__builtin_expect(g_hooks != 0, 0) && g_hooks->reserve)
    return g_hooks->reserve(file, offset, length);
  return RealReserve(file, offset, length);
}

bool Sync(FileHandle file) {
  if (__builtin_expect(g_hooks != 0, 0) && g_hooks->sync) return g_hooks->sync(file);
  return RealSync(file);
}

bool PositionedWriteKeepsPosition() {
  if (g_hooks && !g_hooks->writeAt && (g_hooks->seek || g_hooks->write)) return false;
  return kWriteAtKeepsPosition;
}

bool FreeBytes(FileHandle file, const wchar_t* folder, uint64_t* bytes) {
  if (__builtin_expect(g_hooks != 0, 0) && g_hooks->freeBytes)
    return g_hooks->freeBytes(file, folder, bytes);
  return RealFreeBytes(file, folder, bytes);
}

bool VolumeIsNtfs(const wchar_t* root) {
  if (__builtin_expect(g_hooks != 0, 0) && g_hooks->volumeIsNtfs)
    return g_hooks->volumeIsNtfs(root);
  return RealVolumeIsNtfs(root);
}

}  // namespace os
}  // namespace orvella
