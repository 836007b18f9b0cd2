/* The stream a pad's caps describe, as the file stores it: the video's
 * FourCC, size and rate, or the audio's wave format. */
#ifndef ORVELLA_FORMAT_H
#define ORVELLA_FORMAT_H

#include <gst/gst.h>
#include <gst/video/video.h>

#include "orvella_c.h"
#include "orvellaframe.h"

G_BEGIN_DECLS

typedef struct {
  gboolean video;

  /* video */
  orvella_u32 fourcc;           /* 0 for uncompressed RGB */
  gint width, height;
  guint bit_count;
  gint rate_num, rate_den;
  gboolean dv;                  /* one of the two DV systems */
  gboolean deltas;              /* key frames from GST_BUFFER_FLAG_DELTA_UNIT */
  gboolean raw;
  GstVideoInfo vinfo;           /* raw only */
  OrvellaFrameLayout layout;    /* raw only */
  gboolean has_vprp;
  gint field_order;             /* ORVELLA_FIELDS_* */
  guint aspect_x, aspect_y;     /* display aspect, 0:0 for square pixels */

  /* audio */
  guint8 wave[40];              /* WAVEFORMATEX or WAVEFORMATEXTENSIBLE */
  guint wave_size;
  guint32 frame_samples;        /* samples per chunk for framed audio, else 0 */
  gint rate, channels;
  guint bpf;                    /* bytes per sample frame of raw audio, else 0 */
  gboolean plain_pcm;           /* the library's own PCM helper describes it */
} OrvellaStreamFormat;

/* Fills fmt from fixed caps; on refusal returns FALSE with a sentence a
 * user can act on in *why (g_free it). */
gboolean orvella_format_from_caps (const GstCaps * caps, gboolean video,
    OrvellaStreamFormat * fmt, gchar ** why);

/* TRUE when both describe the same stream in the file, so new caps can
 * follow old ones in an open file. */
gboolean orvella_format_same (const OrvellaStreamFormat * a,
    const OrvellaStreamFormat * b);

/* Completes the description from the stream's first buffer (the bit rate
 * of MP3 and AC-3, which caps do not carry). */
void orvella_format_take_first_buffer (OrvellaStreamFormat * fmt,
    GstBuffer * buf);

/* Chunks per 1000 seconds the stream will write, judged from its first
 * buffer (NULL when none came yet). */
guint32 orvella_format_chunk_rate (const OrvellaStreamFormat * fmt,
    GstBuffer * first);

/* Adds the stream to desc; an orvella status. */
int orvella_format_describe (const OrvellaStreamFormat * fmt,
    orvella_desc * desc, guint32 chunk_rate);

G_END_DECLS

#endif
