/* Orvella C interface: a writer of AVI 1.0 and OpenDML capture files that
 * any language and any compiler can call.
 *
 * A host builds a description of its streams (orvella_desc), opens a file
 * with it, writes one chunk per call tagged with its stream number, and
 * closes the file:
 *
 *   orvella_desc* d; orvella_writer* w; int rc;
 *   orvella_desc_create(&d, 1);                              (OpenDML)
 *   orvella_desc_set_video(d, ORVELLA_FOURCC('M','J','P','G'), 1280, 720,
 *                          24, 30000, 1001, 0, NULL, 0);
 *   orvella_desc_add_pcm(d, 2, 48000, 16, 0);
 *   orvella_writer_create(&w);
 *   rc = orvella_open(w, "capture.avi", d);
 *   ... rc = orvella_write(w, 0, jpeg, jpeg_size, 0);
 *   ... rc = orvella_write(w, 1, pcm, pcm_size, 0);
 *   rc = orvella_close(w);
 *   orvella_writer_release(w); orvella_desc_release(d);
 *
 * Every function returns a status (ORVELLA_OK, a warning or an error) and
 * hands results back through pointer arguments; orvella_errstr turns a
 * status into words. Nothing the library allocates is freed by the caller
 * except through the library. Strings are UTF-8. A writer is used by one
 * thread at a time; different writers are independent.
 *
 * Stream numbering: with video, stream 0 is the video and the k-th audio
 * stream added is stream k; without video, the k-th audio stream is k - 1.
 *
 * Functions are only ever added, never changed. This header is C89 and
 * C++98 clean.
 *
 * Names: a constant this header shares with the C++ header orvella.h has
 * the same name in both (ORVELLA_DURABILITY_SYNC, ORVELLA_RECOVER_CHECK,
 * ...), declared as enumerators as there, once, whichever header comes
 * first: both may be included together in either order. The names this
 * header gave them before (ORVELLA_DURABLE_SYNC, ORVELLA_RECOVER_CHECK_ONLY,
 * ...) stay, as macros of the same values.
 */
#ifndef ORVELLA_C_H
#define ORVELLA_C_H

#include <stddef.h>

#define ORVELLA_C_VERSION_MAJOR 1
#define ORVELLA_C_VERSION_MINOR 0
#define ORVELLA_C_VERSION_PATCH 0
#define ORVELLA_C_VERSION \
  (ORVELLA_C_VERSION_MAJOR * 10000 + ORVELLA_C_VERSION_MINOR * 100 + \
   ORVELLA_C_VERSION_PATCH)

#if defined(_WIN32)
#define ORVELLA_CALL __cdecl
#if defined(ORVELLA_STATIC)
#define ORVELLA_CAPI
#elif defined(ORVELLA_BUILD)
#define ORVELLA_CAPI __declspec(dllexport)
#else
#define ORVELLA_CAPI __declspec(dllimport)
#endif
#else
#define ORVELLA_CALL
#define ORVELLA_CAPI __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_MSC_VER)
typedef unsigned __int64 orvella_u64;
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wlong-long"
__extension__ typedef unsigned long long orvella_u64;
#pragma GCC diagnostic pop
#else
typedef unsigned long long orvella_u64;
#endif
typedef unsigned int orvella_u32; /* 32 bits on every supported platform */

typedef struct orvella_desc orvella_desc;     /* a description of streams */
typedef struct orvella_writer orvella_writer; /* one file at a time */

/* ---- Status ------------------------------------------------------------
 * 0 is success. 2 to 4 are warnings of orvella_write: the chunk was
 * written, and the host should close the file soon (and, for OpenDML
 * with 3, may go on to a new file). Everything else is an error: nothing
 * was done (orvella_write_dropped excepted: see there). The numbers 0 to 7
 * are those of the C++ interface's Write. Memory that runs out inside
 * orvella_open or a write is reported as that call's failure (ERR_OPEN,
 * ERR_IO, ERR_NO_SEGMENT) with memory named in orvella_writer_message;
 * ERR_NO_MEMORY comes from the functions that make descriptions and
 * handles. */
#define ORVELLA_OK 0
#define ORVELLA_ERR_IO 1              /* an I/O error; nothing written */
#define ORVELLA_WARN_DISK_FULL 2      /* written; free space below the floor */
#define ORVELLA_WARN_FS_LIMIT 3       /* written; non-NTFS volume near 4000 MiB */
#define ORVELLA_WARN_AVI1_LIMIT 4     /* written; AVI 1.0 file near 2 GiB */
#define ORVELLA_ERR_NO_SEGMENT 5      /* no new OpenDML segment can start */
#define ORVELLA_ERR_INVALID_ARG 6     /* a null pointer, an unknown stream, 0 */
#define ORVELLA_ERR_NOT_OPEN 7        /* the writer has no file open */
#define ORVELLA_ERR_NO_MEMORY 8       /* memory ran out; nothing changed */
#define ORVELLA_ERR_UNSUPPORTED 9     /* a format the file cannot describe */
#define ORVELLA_ERR_OPEN 10           /* the file could not be created */
#define ORVELLA_ERR_CLOSE 11          /* not every header and index written */
#define ORVELLA_ERR_STATE 12          /* not allowed now (already open, ...) */
#define ORVELLA_ERR_NOT_OURS 13       /* recovery: no header list of ours */
#define ORVELLA_ERR_COMPLETE 14       /* recovery: the file is already closed */
#define ORVELLA_ERR_DAMAGED 15        /* recovery: header list unreadable */
#define ORVELLA_ERR_TOO_MANY 16       /* more streams or tags than a file holds */
#define ORVELLA_WARN_QUEUE_FULL 17    /* queued writer: written as a dropped frame */

#define ORVELLA_IS_WARNING(status) \
  (((status) >= 2 && (status) <= 4) || (status) == ORVELLA_WARN_QUEUE_FULL)

/* The status in words: a static string, never null (unknown numbers get
 * "unknown status"). */
ORVELLA_CAPI const char* ORVELLA_CALL orvella_errstr(int status);

/* ORVELLA_C_VERSION of the library actually loaded. */
ORVELLA_CAPI int ORVELLA_CALL orvella_version(int* version);

/* ---- Stream descriptions -----------------------------------------------
 * A description is built once and may open any number of files; it is
 * copied at open. Each setter refuses (ORVELLA_ERR_UNSUPPORTED, nothing
 * changed) a value the file's headers cannot hold, and leaves a sentence
 * saying why for orvella_desc_message. */

/* opendml: 1 for an OpenDML file (segments past 1 GiB, files past 2 GiB),
 * 0 for AVI 1.0. */
ORVELLA_CAPI int ORVELLA_CALL orvella_desc_create(orvella_desc** desc,
                                                  int opendml);
/* Null is accepted and ignored. */
ORVELLA_CAPI int ORVELLA_CALL orvella_desc_release(orvella_desc* desc);
/* The reason for the last refusal of a setter on desc; "" when none. */
ORVELLA_CAPI const char* ORVELLA_CALL orvella_desc_message(
    const orvella_desc* desc);

/* Four characters as the file stores them (little-endian). */
#define ORVELLA_FOURCC(a, b, c, d)                                    \
  ((orvella_u32)(unsigned char)(a) |                                  \
   ((orvella_u32)(unsigned char)(b) << 8) |                           \
   ((orvella_u32)(unsigned char)(c) << 16) |                          \
   ((orvella_u32)(unsigned char)(d) << 24))

/* The video stream: biCompression (and the stream's handler) fourcc, 0 for
 * uncompressed RGB; height negative for top-down RGB as in a
 * BITMAPINFOHEADER; rate_num/rate_den frames per second (30000/1001 for
 * NTSC); image_size the bytes of every frame, or 0 when frames vary in
 * size (compressed formats; uncompressed RGB, fourcc 0 or 3, has rows
 * padded to a multiple of 4 bytes, and another size is refused);
 * codec_data (codec_size bytes, may be 0) is
 * placed after the 40-byte BITMAPINFOHEADER in "strf" (for example the
 * avcC record of H.264 in length-prefixed form, FFV1's configuration
 * record, HuffYUV's tables). Replaces any video set before. */
ORVELLA_CAPI int ORVELLA_CALL orvella_desc_set_video(
    orvella_desc* desc, orvella_u32 fourcc, int width, int height,
    unsigned int bit_count, orvella_u32 rate_num, orvella_u32 rate_den,
    orvella_u32 image_size, const void* codec_data, orvella_u32 codec_size);

/* The formats of the C++ interface, giving the very same file: type is one
 * of ORVELLA_TYPE_*, ntsc 1 for 30000/1001 frames per second (else 25).
 * RGB24 rows are padded to 4 bytes here (frames of height x the padded
 * row); the C++ interface packs them, which readers misread at widths
 * whose rows are no multiple of 4 bytes.
 * ORVELLA_TYPE_NONE describes no video (width and height ignored): the
 * frame period then only paces audio streams of chunk rate 0. A
 * description made only with these shortcuts and orvella_desc_add_pcm
 * keeps dwSuggestedBufferSize as the C++ interface declares it; the
 * general setters make it cover the largest chunk written. */
#define ORVELLA_TYPE_NONE 0
#define ORVELLA_TYPE_DV 1
#define ORVELLA_TYPE_YUY2 2
#define ORVELLA_TYPE_RGB24 3
#define ORVELLA_TYPE_RGB32 4
#define ORVELLA_TYPE_UYVY 5
#define ORVELLA_TYPE_YV12 6
ORVELLA_CAPI int ORVELLA_CALL orvella_desc_set_video_type(orvella_desc* desc,
                                                          int type, int ntsc,
                                                          orvella_u32 width,
                                                          orvella_u32 height);

/* A PCM stream, as the C++ interface's SetAudioParam. chunk_rate: chunks
 * per 1000 seconds the host will write, 0 for one per video frame; it sizes
 * the room the indexes need. */
ORVELLA_CAPI int ORVELLA_CALL orvella_desc_add_pcm(orvella_desc* desc,
                                                   unsigned int channels,
                                                   orvella_u32 samples_per_sec,
                                                   unsigned int bits_per_sample,
                                                   orvella_u32 chunk_rate);

/* Any audio format: format is a WAVEFORMATEX (18 + cbSize bytes) or a
 * WAVEFORMATEXTENSIBLE (40 bytes), little-endian, size its length.
 * frame_samples 0: a constant-rate stream whose chunks hold whole blocks
 * of nBlockAlign bytes (PCM, A-law, mu-law, CBR MP3, AC-3); otherwise the
 * samples in one compressed frame (1152 for MP3, 1536 for AC-3) and every
 * chunk written holds exactly one frame: the way readers accept VBR audio.
 * chunk_rate as for orvella_desc_add_pcm. */
ORVELLA_CAPI int ORVELLA_CALL orvella_desc_add_audio(orvella_desc* desc,
                                                     const void* format,
                                                     orvella_u32 size,
                                                     orvella_u32 frame_samples,
                                                     orvella_u32 chunk_rate);

/* ---- Metadata ------------------------------------------------------------
 * Written at open inside the room the headers reserve, so metadata never
 * moves sample data. */

/* An "INFO" tag: any four characters (ISFT, ICRD, INAM, ICMT, IARL, ...)
 * with UTF-8 text; text null for ICRD stamps the date of open
 * (YYYY-MM-DD). A tag given again replaces its text. */
ORVELLA_CAPI int ORVELLA_CALL orvella_desc_add_info(orvella_desc* desc,
                                                    const char* tag,
                                                    const char* text);
/* A stream's name ("strn"), UTF-8. */
ORVELLA_CAPI int ORVELLA_CALL orvella_desc_set_stream_name(orvella_desc* desc,
                                                           unsigned int stream,
                                                           const char* name);
/* Video properties ("vprp"): field order, the display aspect ratio
 * (aspect_x:aspect_y, e.g. 16:9; 0:0 for square pixels) and, for
 * interlaced video, two fields per frame. Requires video. */
#define ORVELLA_FIELDS_PROGRESSIVE 0
#define ORVELLA_FIELDS_TOP_FIRST 1
#define ORVELLA_FIELDS_BOTTOM_FIRST 2
ORVELLA_CAPI int ORVELLA_CALL orvella_desc_set_video_properties(
    orvella_desc* desc, int field_order, unsigned int aspect_x,
    unsigned int aspect_y);

/* The start timecode of the recording, SMPTE "HH:MM:SS:FF", or
 * "HH:MM:SS;FF" for drop-frame counting (only at 30000/1001 and 60000/1001
 * frames per second). Frames count at the nominal rate (30 for 29.97).
 * Checked against the video set before (hours below 24, frames below the
 * rate, no frame that drop-frame counting skips) and again at open.
 * Written as the INFO tag "ISMP", where readers look for it. */
ORVELLA_CAPI int ORVELLA_CALL orvella_desc_set_timecode(orvella_desc* desc,
                                                        const char* timecode);
/* The date and time the recording was made (as the source's clock read
 * it), written as the "IDIT" chunk of the header list. */
ORVELLA_CAPI int ORVELLA_CALL orvella_desc_set_recording_date(
    orvella_desc* desc, unsigned int year, unsigned int month, unsigned int day,
    unsigned int hour, unsigned int minute, unsigned int second);

/* ---- Writing ----------------------------------------------------------- */

ORVELLA_CAPI int ORVELLA_CALL orvella_writer_create(orvella_writer** writer);
/* Closes a file still open (its status is lost: call orvella_close first)
 * and destroys the writer. Null is accepted and ignored. */
ORVELLA_CAPI int ORVELLA_CALL orvella_writer_release(orvella_writer* writer);
/* The reason for the last error of writer, a sentence; "" when none. */
ORVELLA_CAPI const char* ORVELLA_CALL orvella_writer_message(
    const orvella_writer* writer);

/* Creates (or truncates) the file at a UTF-8 path on every platform. A file
 * still open on the writer is closed first. */
ORVELLA_CAPI int ORVELLA_CALL orvella_open(orvella_writer* writer,
                                           const char* path,
                                           const orvella_desc* desc);
#if defined(_WIN32)
ORVELLA_CAPI int ORVELLA_CALL orvella_open_w(orvella_writer* writer,
                                             const wchar_t* path,
                                             const orvella_desc* desc);
#endif

/* Flags of orvella_write. */
#define ORVELLA_FLAG_DELTA 1 /* a video frame that is not a key frame */

/* One chunk of stream: size bytes from data (size > 0). Video chunks are
 * key frames unless flagged ORVELLA_FLAG_DELTA; audio chunks, and the
 * frames of a video whose image_size is not 0 (uncompressed pictures),
 * always are.
 * Returns ORVELLA_OK or a warning when the chunk is in the system's hands
 * (it survives a killed process), an error when nothing was written. */
ORVELLA_CAPI int ORVELLA_CALL orvella_write(orvella_writer* writer,
                                            unsigned int stream,
                                            const void* data, orvella_u32 size,
                                            unsigned int flags);
/* count dropped frames of the video stream, each an empty chunk that
 * readers show as a repeat of the frame before, so the timeline and the
 * frame count stay exact. The run ends at the first warning (that frame
 * written, the rest not) or error; when it ends early,
 * orvella_writer_message says how many were written. A count above 2^31
 * (a negative difference taken unsigned) is refused: ERR_INVALID_ARG. */
ORVELLA_CAPI int ORVELLA_CALL orvella_write_dropped(orvella_writer* writer,
                                                    unsigned int stream,
                                                    orvella_u32 count);
/* The same, with the number of frames written in *written (may be null):
 * count on ORVELLA_OK, fewer after a warning or an error. */
ORVELLA_CAPI int ORVELLA_CALL orvella_write_dropped_n(orvella_writer* writer,
                                                      unsigned int stream,
                                                      orvella_u32 count,
                                                      orvella_u32* written);

/* Writes every header and index and closes the file. ORVELLA_ERR_CLOSE
 * when they could not all be written (the file can then be recovered). */
ORVELLA_CAPI int ORVELLA_CALL orvella_close(orvella_writer* writer);

/* Durability: CACHE (the default) keeps what orvella_write acknowledged
 * safe from a killed process; SYNC also flushes the file to the device at
 * each checkpoint and at close, keeping it safe from a power cut up to the
 * last checkpoint. Applies to the open file and later ones. */
#ifndef ORVELLA_DURABILITY_NAMES /* orvella.h declares them too */
#define ORVELLA_DURABILITY_NAMES
enum { ORVELLA_DURABILITY_CACHE = 0, ORVELLA_DURABILITY_SYNC = 1 };
#endif
/* The earlier names of the two modes. */
#define ORVELLA_DURABLE_CACHE 0
#define ORVELLA_DURABLE_SYNC 1
ORVELLA_CAPI int ORVELLA_CALL orvella_set_durability(orvella_writer* writer,
                                                     int mode);
/* Hands everything written so far to the device now (fsync,
 * FlushFileBuffers): after a power cut the samples written before this
 * call are recovered. */
ORVELLA_CAPI int ORVELLA_CALL orvella_flush(orvella_writer* writer);

/* ---- Recordings in parts and pre-roll -------------------------------------
 * Set on a writer before orvella_open; they stay for its later opens.
 * orvella_write, orvella_write_dropped, orvella_flush and orvella_close then
 * act on the recording as a whole. Both need a video stream.
 *
 * Parts: the path given to orvella_open holds one %d (or %03d, ...: a zero
 * flag and a width) that becomes the part's number from 0 ("%%" is a
 * percent sign), unless a namer is set. A part ends when it holds max_bytes
 * (0: no size limit) or max_ms of media time (0: no time limit), and when
 * the file reaches result 3 or 4, which orvella_write then no longer
 * returns. Each part begins with a key frame of the video (the cut waits
 * for the next one: a part exceeds max_bytes only by a group of pictures
 * larger than the largest before it); each audio stream's sample frames go
 * to the part whose video frames share their time, a PCM chunk being cut
 * at a sample frame where needed, so the parts add up to exactly what was
 * written. Every part is a complete file; a killed process leaves to
 * orvella_recover only the part being written, one whose audio was still
 * due, and one whose close was under way. A finished part is closed on a
 * thread of the library while writing goes on; a part whose audio lags
 * behind its last frame stays open until that audio has come, or until the
 * next part is due (a stream that stopped), when it is closed and what
 * still comes of that audio goes into the part being written.
 * While a cut waits for a key frame, audio ahead of the video is kept in
 * memory until the next video frame (at most its lead, 32 MiB). A part
 * that cannot be opened (see open_status) leaves the recording in the part
 * it is in; the next try comes a second of frames later. */
ORVELLA_CAPI int ORVELLA_CALL orvella_set_split(orvella_writer* writer,
                                                orvella_u64 max_bytes,
                                                orvella_u64 max_ms);

/* Names part number `part` (from 0): writes a UTF-8 path of at most size
 * bytes, its terminating zero included, into name; returns 0, or anything
 * else to refuse (the part is then not opened). Called on the thread that
 * writes. */
typedef int(ORVELLA_CALL* orvella_part_namer)(void* user, unsigned int part,
                                              char* name, size_t size);
/* Null namer: the pattern of orvella_open names the parts. */
ORVELLA_CAPI int ORVELLA_CALL orvella_set_part_namer(orvella_writer* writer,
                                                     orvella_part_namer namer,
                                                     void* user);

typedef struct orvella_part_info {
  int open;                 /* 1 while a part is open */
  unsigned int part;        /* the newest part's number, from 0 (kept after close) */
  orvella_u64 first_frame;  /* its first video frame, counted from the
                               first frame written (pre-roll included) */
  unsigned int parts_closed; /* finished parts closed so far */
  int close_status;         /* the first failed close of a part; OK: none */
  int open_status;          /* the last failed open of a part; OK: none */
  int triggered;            /* 1 once the recording's file has begun */
  orvella_u64 preroll_bytes; /* memory the pre-roll holds now */
  orvella_u64 preroll_peak;  /* the most it held */
  orvella_u64 held_bytes;    /* audio kept while a cut waits */
  char name[1024];          /* the newest part's path, UTF-8 */
} orvella_part_info;

/* Called on the thread that writes, inside the call that opened the part
 * (orvella_open, orvella_write, orvella_write_dropped, orvella_trigger). */
typedef void(ORVELLA_CALL* orvella_part_callback)(
    void* user, const orvella_part_info* info);
ORVELLA_CAPI int ORVELLA_CALL orvella_set_part_callback(
    orvella_writer* writer, orvella_part_callback callback, void* user);
/* The state of the recording; ORVELLA_ERR_STATE for a writer with neither
 * parts nor pre-roll set. */
ORVELLA_CAPI int ORVELLA_CALL orvella_part_status(const orvella_writer* writer,
                                                  orvella_part_info* info);

/* Pre-roll: after orvella_open nothing goes to disk; the chunks are kept
 * in memory, oldest out first, from a key frame, so that at
 * orvella_trigger the file begins at the newest key frame at least ms
 * milliseconds back, with every audio stream cut to begin at that frame's
 * time, and goes on live. The kept chunks (and what keeping them costs)
 * never exceed max_bytes (0: 64 MiB); to stay within it the oldest group
 * of pictures goes even when that leaves less than ms. Without parts the
 * path is the file's own. ms 0 turns pre-roll off. */
ORVELLA_CAPI int ORVELLA_CALL orvella_set_preroll(orvella_writer* writer,
                                                  orvella_u32 ms,
                                                  orvella_u64 max_bytes);
/* Starts the file now; without a key frame kept yet, at the next one.
 * ORVELLA_ERR_STATE without pre-roll or when already triggered. */
ORVELLA_CAPI int ORVELLA_CALL orvella_trigger(orvella_writer* writer);

/* ---- Frame checksums -------------------------------------------------------
 * A file at path written beside each capture the writer opens later: the
 * lines "ffmpeg -i capture.avi -map 0 -c copy -f framemd5 -" prints for
 * the finished capture (ORVELLA_HASH_MD5), or those of "-f framehash -hash
 * sha256" (ORVELLA_HASH_SHA256), all but the software line the same. Each
 * chunk is hashed once as it is written. After a killed capture the file
 * holds the lines of the packets the capture held up to a few seconds
 * before the kill, and is not finished. path null: no checksum file. A
 * file that cannot be created makes orvella_open fail; one that cannot be
 * finished makes orvella_close return ORVELLA_ERR_IO after closing the
 * capture completely. */
#define ORVELLA_HASH_MD5 1
#define ORVELLA_HASH_SHA256 2
ORVELLA_CAPI int ORVELLA_CALL orvella_set_frame_hashes(orvella_writer* writer,
                                                       const char* path,
                                                       int hash);

/* ---- Capture log -----------------------------------------------------------
 * A log of JSON lines at path (appended to; created when missing) for each
 * capture the writer opens later: the open, each segment begun and each
 * checkpoint, each warning and error with its frame and byte position,
 * each run of dropped frames, the free space at intervals, and the close
 * with its result and counts (docs/capture-log.md). A line is in the
 * system's hands before the call that caused it returns, so a killed
 * capture's log tells all that reached the file. path null: no log. A log
 * that cannot be opened makes orvella_open fail; one that cannot be written
 * to the end makes orvella_close return ORVELLA_ERR_IO after closing the
 * capture completely. */
ORVELLA_CAPI int ORVELLA_CALL orvella_set_capture_log(orvella_writer* writer,
                                                      const char* path);

/* ---- Recovery ------------------------------------------------------------
 * Repairs a capture that was never closed to the file close would have
 * written for the whole chunks it holds. Sample bytes are never moved, so
 * an interrupted repair can be run again. */

#ifndef ORVELLA_RECOVER_FLAG_NAMES /* orvella.h declares them too */
#define ORVELLA_RECOVER_FLAG_NAMES
enum { ORVELLA_RECOVER_CHECK = 1, /* report only; write nothing */
       ORVELLA_RECOVER_SYNC = 2 /* flush the repaired file to the device */ };
/* Cut sample chunks past damage (see orvella.h). */
enum { ORVELLA_RECOVER_FORCE = 4 };
#endif
/* The earlier names of the three flags. */
#define ORVELLA_RECOVER_CHECK_ONLY 1 /* ORVELLA_RECOVER_CHECK */
#define ORVELLA_RECOVER_FLUSH 2      /* ORVELLA_RECOVER_SYNC */
#define ORVELLA_RECOVER_FORCE_CUT 4  /* ORVELLA_RECOVER_FORCE */

#define ORVELLA_MAX_STREAMS 100

typedef struct orvella_recovery_report {
  int status;               /* as returned */
  int opendml;              /* 1: OpenDML, 0: AVI 1.0 */
  unsigned int stream_count;
  unsigned int segments;    /* segments kept */
  orvella_u32 chunks[ORVELLA_MAX_STREAMS]; /* chunks kept, per stream */
  orvella_u64 bytes[ORVELLA_MAX_STREAMS];  /* data bytes kept, per stream */
  orvella_u64 size_before;  /* the file as found */
  orvella_u64 size_after;   /* as repaired (or as it would be) */
  orvella_u64 partial_chunk_bytes; /* a last chunk cut short, dropped */
  orvella_u64 dropped_bytes;       /* everything past the last whole chunk */
  char message[256];        /* one line for a person, UTF-8 */
} orvella_recovery_report;

/* ORVELLA_OK when repaired (or repairable, with ORVELLA_RECOVER_CHECK); NOT_OURS,
 * COMPLETE and DAMAGED leave the file unchanged. report may be null. */
ORVELLA_CAPI int ORVELLA_CALL orvella_recover(const char* path,
                                              unsigned int flags,
                                              orvella_recovery_report* report);
#if defined(_WIN32)
ORVELLA_CAPI int ORVELLA_CALL orvella_recover_w(const wchar_t* path,
                                                unsigned int flags,
                                                orvella_recovery_report* report);
#endif

/* ---- The queued writer -------------------------------------------------
 * With a queue, orvella_write copies the chunk into memory the writer
 * allocated at open and returns at once; a thread of the writer then does
 * all the file's work in order (chunks, limits, rollover, checkpoints,
 * close), so the file's bytes are exactly those the same calls give
 * without a queue. Only the host's thread that calls the writer ever waits
 * for the queue, never for the disk, unless the queue is full and the
 * policy is WAIT.
 *
 * What a status means with a queue: ORVELLA_OK or a warning from a write
 * says the chunk is accepted (in the queue: a killed process loses it; a
 * finished orvella_flush or orvella_close, or the progress count of chunks
 * in the file, says it reached the file). An error or warning the writer's
 * thread meets comes back from the next call of this writer (write,
 * write_dropped, flush, close) and only once; an error returned so takes
 * nothing from that call (the host may call again), with the reason in
 * orvella_writer_message. orvella_close drains the queue, then closes: it
 * returns ORVELLA_ERR_CLOSE when headers or indexes could not be written,
 * else an error met while draining (the file is closed all the same). */

#define ORVELLA_QUEUE_WAIT 0 /* a full queue makes the call wait for room */
#define ORVELLA_QUEUE_DROP 1 /* a video frame that does not fit becomes a
                                dropped frame (ORVELLA_WARN_QUEUE_FULL);
                                audio and dropped frames still wait */

/* Before orvella_open: bytes of queue (4096 or more; 0 for none, the
 * default) for the files this writer opens from now on. A chunk larger than
 * half the queue is written from the host's buffer while the call waits.
 * Frame checksums and the capture log are made on the writer's thread; a
 * recording in parts or with pre-roll takes no queue (orvella_open says
 * ORVELLA_ERR_UNSUPPORTED). */
ORVELLA_CAPI int ORVELLA_CALL orvella_set_queue(orvella_writer* writer,
                                                orvella_u64 bytes, int policy);

/* Called once for each chunk orvella_write_nocopy accepted, when the
 * library no longer needs its bytes: on the writer's thread, or on the
 * calling thread before the call returns. */
typedef void(ORVELLA_CALL* orvella_release_fn)(void* user, const void* data);

/* orvella_write without the copy: the host's buffer stays untouched until
 * release(user, data) is called (exactly once when this call returns
 * ORVELLA_OK or a warning; never when it returns an error). The queue's size
 * also bounds the bytes of such buffers waiting. Without a queue the chunk
 * is written at once and released before the call returns. */
ORVELLA_CAPI int ORVELLA_CALL orvella_write_nocopy(
    orvella_writer* writer, unsigned int stream, const void* data,
    orvella_u32 size, unsigned int flags, orvella_release_fn release,
    void* user);

typedef struct orvella_progress {
  orvella_u64 chunks_accepted;  /* taken by writes since open (dropped
                                   frames included) */
  orvella_u64 chunks_in_file;   /* of them, in the system's hands */
  orvella_u64 bytes_queued;     /* data bytes waiting for the file */
  orvella_u64 bytes_high_water; /* the most that ever waited */
  orvella_u64 frames_dropped_full; /* frames the DROP policy dropped */
  int status;                   /* the first status not yet returned */
  unsigned int stream_count;
  orvella_u32 chunks[ORVELLA_MAX_STREAMS]; /* in the file, per stream */
} orvella_progress;

/* Counters of the open file (or of the last one, after close); works with
 * and without a queue, and reports without taking the status. Unlike the
 * other calls it may also be made from another thread while the host's
 * thread writes (not while it opens, closes or releases the writer). */
ORVELLA_CAPI int ORVELLA_CALL orvella_get_progress(
    const orvella_writer* writer, orvella_progress* progress);

#ifdef __cplusplus
}
#endif

#endif /* ORVELLA_C_H */
