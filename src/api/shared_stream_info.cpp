/*
 * Keeps the stream record that several Params can share, and frees it by reference count. Create
 * hands out a record with no streams and one reference; the setters then store their own copies of
 * formats, so callers may discard theirs. DropReference undoes all these allocations when the
 * count reaches zero.
 */
#include "shared_stream_info.h"

#include <string.h>

#include <new>

#include "../base/avi_format.h"

namespace orvella {

SharedStreamInfo* SharedStreamInfo::Create(bool ntsc, bool openDml) {
  SharedStreamInfo* info = new (std::nothrow) SharedStreamInfo();
  if (!info) return 0;
  info->ntsc = ntsc;
  info->openDml = openDml;
  info->videoFormat = 0;
  info->audioFormats = 0;
  info->audioChunkRates = 0;
  info->audioCount = 0;
  info->audioCapacity = 0;
  // This one belongs to the creator, who must not call AddReference for it.
  info->references = 1;
  return info;
}

void SharedStreamInfo::AddReference(Orvella::StreamInfo* info) {
  if (info) ++static_cast<SharedStreamInfo*>(info)->references;
}

void SharedStreamInfo::DropReference(Orvella::StreamInfo* base) {
  if (!base) return;
  SharedStreamInfo* info = static_cast<SharedStreamInfo*>(base);
  if (--info->references != 0) return;
  delete info->videoFormat;
  // The formats were allocated as byte arrays in AddAudioFormat and must be deleted as such. The
  // loop stops at audioCount because slots from there to audioCapacity are uninitialized.
  for (unsigned int k = 0; k < info->audioCount; ++k)
    delete[] reinterpret_cast<unsigned char*>(info->audioFormats[k]);
  delete[] info->audioFormats;
  delete[] info->audioChunkRates;
  delete info;
}

bool SharedStreamInfo::SetVideoFormat(const BITMAPINFOHEADER& header) {
  // Copied before the old header is deleted, so a failed allocation keeps the old one.
  BITMAPINFOHEADER* copy = new (std::nothrow) BITMAPINFOHEADER(header);
  if (!copy) return false;
  delete videoFormat;
  videoFormat = copy;
  return true;
}

bool SharedStreamInfo::AddAudioFormat(const WAVEFORMATEX& format,
                                      unsigned int chunkRate) {
  size_t bytes;
  if (format.wFormatTag == kWaveFormatPcm) {
    bytes = sizeof(WAVEFORMATEX);
  } else if (format.wFormatTag == kWaveFormatExtensible) {
    bytes = sizeof(WAVEFORMATEXTENSIBLE);
  } else {
    return false;
  }
  unsigned char* copy = new (std::nothrow) unsigned char[bytes];
  if (!copy) return false;
  // For the extensible tag this reads 40 bytes, past the 18 of WAVEFORMATEX, so format must be the
  // head of a WAVEFORMATEXTENSIBLE.
  memcpy(copy, &format, bytes);

  // Both arrays grow together before anything is stored, so they keep the
  // same length and never hold a null entry.
  if (audioCount == audioCapacity) {
    // Capacity runs 4, 8, 16: the fifth format moves four entries into arrays of eight.
    unsigned int capacity = audioCapacity ? audioCapacity * 2 : 4;
    WAVEFORMATEX** formats = new (std::nothrow) WAVEFORMATEX*[capacity];
    unsigned int* rates = new (std::nothrow) unsigned int[capacity];
    if (!formats || !rates) {
      // Either array may have succeeded alone, and deleting a null one does nothing.
      delete[] formats;
      delete[] rates;
      delete[] copy;
      return false;
    }
    for (unsigned int k = 0; k < audioCount; ++k) {
      formats[k] = audioFormats[k];
      rates[k] = audioChunkRates[k];
    }
    delete[] audioFormats;
    delete[] audioChunkRates;
    audioFormats = formats;
    audioChunkRates = rates;
    audioCapacity = capacity;
  }
  audioFormats[audioCount] = reinterpret_cast<WAVEFORMATEX*>(copy);
  audioChunkRates[audioCount] = chunkRate;
  ++audioCount;
  return true;
}

}  // namespace orvella
