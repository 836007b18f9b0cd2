/*
 * Turns the little-endian bytes of header chunks into plain structures, whatever the byte order or
 * alignment rules of the machine. Each decoder holds n against its fixed minimum before it touches
 * p or out, so a false return leaves the caller's structure as it was, and the fixed offsets after
 * that test need no further check. Parts beyond the minimum are tested against n where they are
 * read. Nothing is kept between calls.
 */
#include "header_fields.h"

#include <string.h>

namespace orvella {
namespace read {

namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift: a p[3] of 0x80 or more, shifted by 24 as a plain int,
// would run into the sign bit. Bytes 10 27 00 00 give 10000.
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

bool DecodeMainHeader(const uint8_t* p, size_t n, MainHeader* out) {
  if (n < kMainHeaderMinSize) return false;
  // The order of this table is the layout: entry i is read at offset 4 * i, so height, entry 9,
  // comes from bytes 36 to 39. Swapping two entries swaps two values without any error.
  uint32_t* fields[] = {&out->microSecPerFrame, &out->maxBytesPerSec, &out->paddingGranularity,
                        &out->flags,            &out->totalFrames,    &out->initialFrames,
                        &out->streams,          &out->suggestedBufferSize, &out->width,
                        &out->height};
  for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) *fields[i] = U32(p + 4 * i);
  return true;
}

bool DecodeStreamHeader(const uint8_t* p, size_t n, StreamHeader* out) {
  if (n < kStreamHeaderMinSize) return false;
  memcpy(out->type, p, 4);
  memcpy(out->handler, p + 4, 4);
  out->flags = U32(p + 8);
  out->priority = U16(p + 12);
  out->language = U16(p + 14);
  out->initialFrames = U32(p + 16);
  out->scale = U32(p + 20);
  out->rate = U32(p + 24);
  out->start = U32(p + 28);
  out->length = U32(p + kStrhLengthOffset);
  out->suggestedBufferSize = U32(p + 36);
  out->quality = U32(p + 40);
  out->sampleSize = U32(p + 44);
  return true;
}

bool DecodeBitmapInfo(const uint8_t* p, size_t n, BitmapInfo* out) {
  if (n < kBitmapInfoMinSize) return false;
  out->size = U32(p);
  // Width and height are signed: bytes 20 FE FF FF are -480, and a negative height marks a bitmap
  // stored top row first.
  out->width = static_cast<int32_t>(U32(p + 4));
  out->height = static_cast<int32_t>(U32(p + 8));
  out->planes = U16(p + 12);
  out->bitCount = U16(p + 14);
  out->compression = U32(p + 16);
  out->sizeImage = U32(p + 20);
  return true;
}

bool DecodeWaveFormat(const uint8_t* p, size_t n, WaveFormat* out) {
  if (n < kWaveFormatMinSize) return false;
  out->formatTag = U16(p);
  out->channels = U16(p + 2);
  out->samplesPerSec = U32(p + 4);
  out->avgBytesPerSec = U32(p + 8);
  out->blockAlign = U16(p + 12);
  // Each optional field needs n to reach its last byte, and is set to 0 otherwise so that no old
  // value stays in out. With n = 16, bitsPerSample is read and cbSize is not.
  out->hasBitsPerSample = n >= 16;
  out->bitsPerSample = out->hasBitsPerSample ? U16(p + 14) : 0;
  out->hasCbSize = n >= 18;
  out->cbSize = out->hasCbSize ? U16(p + 16) : 0;
  // The tag alone is not enough: with fewer than 40 bytes the format counts as not extensible and
  // the three fields below become 0.
  out->extensible = out->formatTag == kWaveFormatTagExtensible && n >= 40;
  out->validBitsPerSample = out->extensible ? U16(p + 18) : 0;
  out->channelMask = out->extensible ? U32(p + 20) : 0;
  out->subFormat = out->extensible ? U32(p + 24) : 0;
  return true;
}

bool DecodeIndexHeader(const uint8_t* p, size_t n, IndexHeader* out) {
  if (n < kIndexHeaderSize) return false;
  out->longsPerEntry = U16(p);
  out->subType = p[2];
  out->type = p[3];
  out->entriesInUse = U32(p + 4);
  memcpy(out->chunkId, p + 8, 4);
  // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32. Low 0x10
  // and high 1 give 0x100000010.
  out->baseOffset = U32(p + 12) | static_cast<uint64_t>(U32(p + 16)) << 32;
  return true;
}

bool DecodeOdmlHeader(const uint8_t* p, size_t n, OdmlHeader* out) {
  if (n < kOdmlHeaderMinSize) return false;
  out->totalFrames = U32(p);
  return true;
}

bool DecodeVideoProperties(const uint8_t* p, size_t n, VideoProperties* out) {
  if (n < kVideoPropertiesMinSize) return false;
  out->formatToken = U32(p);
  out->standard = U32(p + 4);
  out->verticalRefreshRate = U32(p + 8);
  out->hTotalInT = U32(p + 12);
  out->vTotalInLines = U32(p + 16);
  out->aspectDenominator = U16(p + 20);
  out->aspectNumerator = U16(p + 22);
  out->frameWidthInPixels = U32(p + 24);
  out->frameHeightInLines = U32(p + 28);
  out->fieldsPerFrame = U32(p + 32);
  out->fieldsDescribed = 0;
  // fieldsPerFrame comes from the file, so the loop also stops at the two entries validStartLine
  // has and at the first description that is not whole. These end at bytes 68 and 100: n = 90 with
  // two fields gives fieldsDescribed 1, and validStartLine[1] is left unset.
  for (uint32_t f = 0; f < out->fieldsPerFrame && f < 2 &&
                       kVideoPropertiesMinSize + kVideoFieldSize * (f + 1) <= n;
       ++f) {
    out->validStartLine[f] = U32(p + kVideoPropertiesMinSize + kVideoFieldSize * f + 28);
    out->fieldsDescribed = f + 1;
  }
  return true;
}

// The bounds are tested before p[i] is read, so text without a zero byte ends at the smaller of n
// and max.
size_t TextLength(const uint8_t* p, size_t n, size_t max) {
  size_t i = 0;
  while (i < n && i < max && p[i] != 0) ++i;
  return i;
}

}  // namespace read
}  // namespace orvella
