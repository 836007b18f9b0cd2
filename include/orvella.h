/* Orvella: a writer of AVI 1.0 and OpenDML capture files.
 *
 * A host creates a writer with CreateOrvella, describes its streams with an
 * Orvella::Param made by CreateParam, opens a file, hands over one sample
 * buffer per Write call tagged with its stream index, and closes the file.
 * Every header and index is complete after Close (see Crash safety below).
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

/* ---- Crash safety --------------------------------------------------------
 * From Open on, the file holds its headers; each new OpenDML segment's
 * headers are written when it starts, and a finished segment's indexes and
 * sizes when the next one starts. A capture that never reaches Close (the
 * process killed or crashed) is readable as it stands, and
 * OrvellaRecoverFile makes it exactly the file Close would have written for
 * the whole chunks it holds. */

#if defined(_MSC_VER)
typedef unsigned __int64 orvella_uint64;
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wlong-long"
__extension__ typedef unsigned long long orvella_uint64;
#pragma GCC diagnostic pop
#endif

/* Durability modes. CACHE (the default): what Write acknowledged is in the
 * system's hands and survives a killed process, not a power cut. SYNC: each
 * checkpoint and Close also flush the file to the device (fsync,
 * FlushFileBuffers). */
#ifndef ORVELLA_DURABILITY_NAMES /* orvella_c.h declares them too */
#define ORVELLA_DURABILITY_NAMES
enum { ORVELLA_DURABILITY_CACHE = 0, ORVELLA_DURABILITY_SYNC = 1 };
#endif

/* Results of OrvellaRecoverFile. */
enum {
  ORVELLA_RECOVERED = 0,          /* repaired (or, with CHECK, repairable) */
  ORVELLA_RECOVERY_FAILED = 1,    /* could not read or write the file */
  ORVELLA_RECOVERY_NOT_OURS = 2,  /* no header list this library wrote */
  ORVELLA_RECOVERY_COMPLETE = 3,  /* already closed: nothing to do */
  ORVELLA_RECOVERY_DAMAGED = 4,   /* header list incomplete or unreadable */
  ORVELLA_RECOVERY_BAD_ARG = 5    /* null path or report */
};
/* Flags of OrvellaRecoverFile. */
#ifndef ORVELLA_RECOVER_FLAG_NAMES /* orvella_c.h declares them too */
#define ORVELLA_RECOVER_FLAG_NAMES
enum { ORVELLA_RECOVER_CHECK = 1, /* report only; write nothing */
       ORVELLA_RECOVER_SYNC = 2 /* flush the repaired file to the device */ };
/* Cut sample chunks that lie past the damage where the data stops (without
 * it such a file is left unchanged, result DAMAGED). A file that holds
 * sample data is never emptied. */
enum { ORVELLA_RECOVER_FORCE = 4 };
#endif

#define ORVELLA_RECOVERY_MAX_STREAMS 100

/* What a recovery found, kept and dropped. Only the result and message are
 * set unless the file's header list was read. */
typedef struct OrvellaRecoveryReport {
  int result;                 /* an ORVELLA_RECOVER* result */
  int openDml;                /* 1: OpenDML, 0: AVI 1.0 */
  unsigned int streamCount;
  unsigned int segments;      /* segments kept */
  unsigned int chunks[ORVELLA_RECOVERY_MAX_STREAMS];  /* kept, per stream */
  orvella_uint64 bytes[ORVELLA_RECOVERY_MAX_STREAMS]; /* data bytes kept */
  orvella_uint64 sizeBefore;       /* the file as found */
  orvella_uint64 sizeAfter;        /* as repaired (or as it would be) */
  orvella_uint64 partialChunkBytes;/* a last chunk cut short, dropped */
  orvella_uint64 droppedBytes;     /* everything past the last whole chunk
                                      that is not index: partial chunk,
                                      zeros of reserved space */
  char message[256];               /* one line for a person */
} OrvellaRecoveryReport;

extern "C" {
/* Applies to the file open now and to later ones. 1 on success, 0 for a
 * null writer or an unknown mode. writer: made by CreateOrvella. */
ORVELLA_API int OrvellaSetDurability(IOrvella* writer, int mode);

/* Repairs a capture that was never closed: reads the header list written
 * at Open, takes each segment's whole chunks, writes every index and header
 * as Close would, and cuts the file at its end. Sample bytes are never
 * moved or changed, so an interrupted repair can be run again. A complete
 * file, a file of another writer and a file whose header list is damaged
 * are left unchanged. path: UTF-8 on POSIX, the system code page on
 * Windows. */
ORVELLA_API int OrvellaRecoverFile(const char* path, unsigned int flags,
                                   OrvellaRecoveryReport* report);
ORVELLA_API int OrvellaRecoverFileW(const wchar_t* path, unsigned int flags,
                                    OrvellaRecoveryReport* report);
}

#endif /* ORVELLA_H */
