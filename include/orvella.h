/* Orvella: a writer of AVI 1.0 and OpenDML capture files.
 *
 * A host creates a writer with CreateOrvella, describes its streams with an
 * Orvella::Param made by CreateParam, opens a file, hands over one sample
 * buffer per Write call tagged with its stream index, and closes the file.
 * Every header and index is written at Close.
 *
 * This header is self-contained and compiles as C++98 and later.
 */
#ifndef ORVELLA_H
#define ORVELLA_H

#include <stddef.h>

#if defined(_WIN32)
#include <windows.h>
#include <mmreg.h>
#if defined(ORVELLA_STATIC)
#define ORVELLA_API
#elif defined(ORVELLA_BUILD)
#define ORVELLA_API __declspec(dllexport)
#else
#define ORVELLA_API __declspec(dllimport)
#endif
#else
#define ORVELLA_API __attribute__((visibility("default")))

/* Layout-identical stand-ins for the Windows structures: little-endian fields,
 * 40, 18 and 40 bytes. */
#ifndef ORVELLA_NO_WIN32_TYPES
typedef struct tagBITMAPINFOHEADER {
  unsigned int biSize;
  int biWidth;
  int biHeight;
  unsigned short biPlanes;
  unsigned short biBitCount;
  unsigned int biCompression;
  unsigned int biSizeImage;
  int biXPelsPerMeter;
  int biYPelsPerMeter;
  unsigned int biClrUsed;
  unsigned int biClrImportant;
} BITMAPINFOHEADER;

#pragma pack(push, 1)
typedef struct tWAVEFORMATEX {
  unsigned short wFormatTag;
  unsigned short nChannels;
  unsigned int nSamplesPerSec;
  unsigned int nAvgBytesPerSec;
  unsigned short nBlockAlign;
  unsigned short wBitsPerSample;
  unsigned short cbSize;
} WAVEFORMATEX;

typedef struct _GUID {
  unsigned int Data1;
  unsigned short Data2;
  unsigned short Data3;
  unsigned char Data4[8];
} GUID;

typedef struct {
  WAVEFORMATEX Format;
  union {
    unsigned short wValidBitsPerSample;
    unsigned short wSamplesPerBlock;
    unsigned short wReserved;
  } Samples;
  unsigned int dwChannelMask;
  GUID SubFormat;
} WAVEFORMATEXTENSIBLE;
#pragma pack(pop)
#endif /* ORVELLA_NO_WIN32_TYPES */
#endif /* _WIN32 */

namespace Orvella {

/* The video stream of a file; any value outside 0..6 acts as RGB24. */
enum MediaType {
  NoVideo = 0,
  DV = 1,
  YUY2 = 2,
  RGB24 = 3,
  RGB32 = 4,
  UYVY = 5,
  YV12 = 6
};

/* What a Param describes. Read-only for hosts.
 * Stream numbering: with a video format, stream 0 is video and audio format
 * k is stream k + 1; without one, audio format k is stream k. */
struct StreamInfo {
  bool ntsc;    /* 30000/1001 frames per second, else 25 */
  bool openDml; /* OpenDML file, else AVI 1.0 */
  BITMAPINFOHEADER* videoFormat; /* null without video */
  /* audioCount entries: an 18-byte WAVEFORMATEX (tag 1) or a 40-byte
   * WAVEFORMATEXTENSIBLE (tag 0xFFFE); the tag tells the length. */
  WAVEFORMATEX** audioFormats;
  /* Parallel to audioFormats: chunks per 1000 seconds; 0 means one chunk
   * per video frame period. */
  unsigned int* audioChunkRates;
  unsigned int audioCount;
  unsigned int audioCapacity;
};

/* A stream description. Copies share one record; the record is destroyed
 * with the last Param that refers to it. */
class ORVELLA_API Param {
 public:
  Param(MediaType mediaType, bool ntsc, unsigned long width,
        unsigned long height, bool openDml);
  ~Param();
  Param(const Param& other);
  Param& operator=(const Param& other);

  /* Adds a PCM stream. False, and nothing added, for a zero channel count,
   * sample size, rate or block alignment, or when memory runs out. */
  virtual bool SetAudioParam(unsigned short channels,
                             unsigned long samplesPerSec,
                             unsigned short bitsPerSample,
                             unsigned long chunkRate);
  /* Adds an extensible stream of three or more channels; the caller keeps
   * format. False, and nothing added, when the format is refused. */
  virtual bool SetMultiChannelAudioParam(WAVEFORMATEXTENSIBLE* format,
                                         unsigned long chunkRate);
  /* Destroys this Param (made by CreateParam). */
  virtual void Release();

  const StreamInfo& GetStreamInfo() const;

 private:
  StreamInfo* info_;
};

} /* namespace Orvella */

/* Result codes of IOrvella::Write. */
enum {
  ORVELLA_WRITTEN = 0,        /* written, no limit reached */
  ORVELLA_WRITE_FAILED = 1,   /* not written (no trace of it in the index) */
  ORVELLA_DISK_FULL = 2,      /* written; free space below 0x2FFFFFF bytes */
  ORVELLA_FS_LIMIT = 3,       /* written; volume not NTFS, near 4000 MiB */
  ORVELLA_AVI1_LIMIT = 4,     /* written; AVI 1.0 file near 2 GiB */
  ORVELLA_NO_SEGMENT = 5,     /* not written; no new OpenDML segment */
  ORVELLA_INVALID_ARG = 6,    /* not written; bad stream, null data or 0 */
  ORVELLA_NOT_OPEN = 7        /* not written; no file open */
};

/* The writer. Destroy it with Release only: it has no virtual destructor. */
class ORVELLA_API IOrvella {
 public:
  IOrvella();
  IOrvella(const IOrvella& other);
  IOrvella& operator=(const IOrvella& other);

#if defined(_MSC_VER)
  /* MSVC places overloaded virtual functions in reverse order of
   * declaration; reversing them here keeps the wide Open in slot 0. */
  virtual bool Open(const char* path, const Orvella::Param& param) = 0;
  virtual bool Open(const wchar_t* path, const Orvella::Param& param) = 0;
#else
  virtual bool Open(const wchar_t* path, const Orvella::Param& param) = 0;
  virtual bool Open(const char* path, const Orvella::Param& param) = 0;
#endif
  virtual unsigned int Write(const void* data, unsigned int size,
                             unsigned char stream) = 0;
  /* Writes every header and index and closes the file. False when they
   * could not all be written. */
  virtual bool Close() = 0;
  virtual void Release() = 0;
};

extern "C" {
ORVELLA_API IOrvella* CreateOrvella();
ORVELLA_API Orvella::Param* CreateParam(Orvella::MediaType mediaType,
                                        bool ntsc, unsigned long width,
                                        unsigned long height, bool openDml);
}

#endif /* ORVELLA_H */
