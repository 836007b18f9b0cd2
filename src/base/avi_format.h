// The fixed numbers of the file layout, named once for the writer, the
// readers, the tools and the tests.
#ifndef ORVELLA_BASE_AVI_FORMAT_H
#define ORVELLA_BASE_AVI_FORMAT_H

#include <stdint.h>

namespace orvella {

// The first sample chunk of every segment lies on a multiple of this.
const uint32_t kDataAlignment = 2048;
// "JUNK" header (8) and "movi" list header (12) in front of the data.
const uint32_t kFillerHeaderSize = 8;
const uint32_t kMoviHeaderSize = 12;
const uint32_t kChunkHeaderSize = 8;

// Chunk data of odd length is followed by one zero byte that its size does
// not count; readers step over it to find the next chunk.
inline uint64_t PaddedSize(uint32_t size) { return static_cast<uint64_t>(size) + (size & 1u); }

// Each stream's "indx" area: 32 header bytes and 16-byte records.
const uint32_t kIndxAreaSize = 16384;
const uint32_t kIndxChunkBodySize = kIndxAreaSize - 8;  // 16376
const uint32_t kSuperIndexHeaderSize = 32;
const uint32_t kSuperIndexRecordSize = 16;
const uint32_t kMaxSuperIndexRecords =
    (kIndxAreaSize - kSuperIndexHeaderSize) / kSuperIndexRecordSize;  // 1022
// One segment per super index record.
const uint32_t kMaxSegments = kMaxSuperIndexRecords;

const uint32_t kStandardIndexHeaderSize = 32;
const uint32_t kMaxStandardIndexChunk = 0x7FFFFFFF;
const uint32_t kStandardIndexEntrySize = 8;
const uint32_t kLegacyIndexRecordSize = 16;

// Two decimal digits in a chunk id name streams 0 to 99.
const uint32_t kMaxStreams = 100;
const uint8_t kNoVideoStream = 0xFF;

// The most a 32-bit size field counts.
const uint64_t kMaxRiffSize = 0xFFFFFFFF;

// Main header flags.
const uint32_t kAvifHasIndex = 0x10;
const uint32_t kAvifTrustCkType = 0x800;
// Index record flag of a key frame (every audio chunk is one).
const uint32_t kAviifKeyframe = 0x10;

const uint16_t kWaveFormatPcm = 1;
const uint16_t kWaveFormatExtensible = 0xFFFE;
const uint16_t kMaxExtensibleCbSize = 22;

// The two letters behind a sample chunk's stream number. "db": a picture
// whole by itself, which readers that trust chunk types take for a key
// frame; "dc": a compressed frame, and every empty chunk of a dropped
// frame (never a picture); "wb": audio.
enum ChunkType : uint8_t { kAudioChunk, kWholeFrameChunk, kCompressedChunk };

inline void PutChunkId(uint8_t* out, uint8_t stream, ChunkType type) {
  out[0] = static_cast<uint8_t>('0' + stream / 10);
  out[1] = static_cast<uint8_t>('0' + stream % 10);
  out[2] = type == kAudioChunk ? 'w' : 'd';
  out[3] = type == kCompressedChunk ? 'c' : 'b';
}

// "db" for the video stream and "wb" for every other.
inline void PutChunkId(uint8_t* out, uint8_t stream, bool video) {
  PutChunkId(out, stream, video ? kWholeFrameChunk : kAudioChunk);
}

// The type of one chunk of size data bytes in a stream of type streamType.
inline ChunkType SampleChunkType(ChunkType streamType, uint32_t size) {
  return streamType != kAudioChunk && size == 0 ? kCompressedChunk : streamType;
}

// "ix" and the stream's two digits.
inline void PutIndexChunkId(uint8_t* out, uint8_t stream) {
  out[0] = 'i';
  out[1] = 'x';
  out[2] = static_cast<uint8_t>('0' + stream / 10);
  out[3] = static_cast<uint8_t>('0' + stream % 10);
}

}  // namespace orvella

#endif
