/* Raw video frames as AVI readers expect them: planes packed back to back
 * with the row lengths of the format (RGB rows padded to 4 bytes, v210
 * rows to 128), RGB stored bottom-up in B, G, R order. GStreamer's own
 * layout is kept when it already is that one, so most frames are written
 * without a copy. */
#ifndef ORVELLA_FRAME_H
#define ORVELLA_FRAME_H

#include <gst/gst.h>
#include <gst/video/video.h>

G_BEGIN_DECLS

#define ORVELLA_FRAME_MAX_PLANES 3

typedef struct {
  guint planes;
  gsize row_bytes[ORVELLA_FRAME_MAX_PLANES]; /* bytes of pixels in a row */
  gsize stride[ORVELLA_FRAME_MAX_PLANES];    /* bytes a row takes in the file */
  guint rows[ORVELLA_FRAME_MAX_PLANES];
  gboolean bottom_up;
  gboolean swap_rb;             /* GStreamer RGB to the file's BGR */
  gsize size;                   /* bytes of a frame in the file */
} OrvellaFrameLayout;

/* FALSE for a format the file cannot hold as raw video. */
gboolean orvella_frame_layout_init (OrvellaFrameLayout * layout,
    GstVideoFormat format, gint width, gint height);

/* The frame in the file's layout: *data points into the mapped frame when
 * its layout already is the file's, else into *scratch (grown as needed,
 * g_free it). */
gboolean orvella_frame_pack (const OrvellaFrameLayout * layout,
    const GstVideoFrame * frame, guint8 ** scratch, gsize * scratch_size,
    const guint8 ** data);

G_END_DECLS

#endif
