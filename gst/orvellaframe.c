/*
 * Turns a mapped GStreamer frame into the bytes of one uncompressed AVI video chunk.
 * orvella_frame_layout_init works out how each plane is stored for a format and size, and
 * orvella_frame_pack applies that description to a frame. The result is either a pointer into the
 * mapped frame or a row-by-row copy in a scratch buffer that the caller keeps between calls. A
 * layout must have been filled successfully before it is used for packing.
 */
#include "orvellaframe.h"

#include <string.h>

/* Planes must be set in order from 0, as each call adds to size and sets the plane count. A BGR
   row 5 pixels wide has 15 bytes and takes (15 + 3) / 4 * 4 = 16. */
static void
set_plane (OrvellaFrameLayout * l, guint p, gsize row_bytes, gsize align,
    guint rows)
{
  l->row_bytes[p] = row_bytes;
  l->stride[p] = (row_bytes + align - 1) / align * align;
  l->rows[p] = rows;
  l->size += l->stride[p] * rows;
  l->planes = p + 1;
}

gboolean
orvella_frame_layout_init (OrvellaFrameLayout * l, GstVideoFormat format,
    gint width, gint height)
{
  gsize w = (gsize) width;
  guint h = (guint) height;
  gsize cw = (w + 1) / 2;       /* chroma samples of a 4:2:x row */
  guint ch = (h + 1) / 2;

  memset (l, 0, sizeof (*l));
  if (width <= 0 || height <= 0)
    return FALSE;
  switch (format) {
    case GST_VIDEO_FORMAT_YUY2:
    case GST_VIDEO_FORMAT_UYVY:
      /* An odd width still stores a whole chroma pair: 5 pixels give cw = 3 and 12 bytes. */
      set_plane (l, 0, cw * 4, 1, h);
      break;
    case GST_VIDEO_FORMAT_I420:
    case GST_VIDEO_FORMAT_YV12:
      set_plane (l, 0, w, 1, h);
      set_plane (l, 1, cw, 1, ch);
      set_plane (l, 2, cw, 1, ch);
      break;
    case GST_VIDEO_FORMAT_NV12:
      set_plane (l, 0, w, 1, h);
      set_plane (l, 1, cw * 2, 1, ch);
      break;
    case GST_VIDEO_FORMAT_RGB:
      l->swap_rb = TRUE;
      /* fall through */
    case GST_VIDEO_FORMAT_BGR:
      set_plane (l, 0, w * 3, 4, h);
      l->bottom_up = TRUE;
      break;
    case GST_VIDEO_FORMAT_BGRx:
    case GST_VIDEO_FORMAT_BGRA:
      set_plane (l, 0, w * 4, 1, h);
      l->bottom_up = TRUE;
      break;
    case GST_VIDEO_FORMAT_v210:
      /* six pixels in 16 bytes, rows padded to 48 pixels */
      set_plane (l, 0, (w + 47) / 48 * 128, 1, h);
      break;
    default:
      return FALSE;
  }
  return TRUE;
}

static gboolean
already_packed (const OrvellaFrameLayout * l, const GstVideoFrame * frame)
{
  const guint8 *base = GST_VIDEO_FRAME_PLANE_DATA (frame, 0);
  gsize offset = 0;
  guint p;

  if (l->bottom_up || l->swap_rb)
    return FALSE;
  /* Strides must match exactly and each plane must start where the one before it ends, or a single
     write from plane 0 would take in padding. */
  for (p = 0; p < l->planes; p++) {
    if ((const guint8 *) GST_VIDEO_FRAME_PLANE_DATA (frame, p) != base + offset
        || (gsize) GST_VIDEO_FRAME_PLANE_STRIDE (frame, p) != l->stride[p])
      return FALSE;
    offset += l->stride[p] * l->rows[p];
  }
  return TRUE;
}

static void
swap_rb (guint8 * row, gsize bytes)
{
  gsize i;
  for (i = 0; i + 2 < bytes; i += 3) {
    guint8 r = row[i];
    row[i] = row[i + 2];
    row[i + 2] = r;
  }
}

gboolean
orvella_frame_pack (const OrvellaFrameLayout * l, const GstVideoFrame * frame,
    guint8 ** scratch, gsize * scratch_size, const guint8 ** data)
{
  guint8 *out;
  guint p, r;

  if (GST_VIDEO_FRAME_N_PLANES (frame) != l->planes)
    return FALSE;
  if (already_packed (l, frame)) {
    *data = GST_VIDEO_FRAME_PLANE_DATA (frame, 0);
    return TRUE;
  }
  /* The scratch buffer only grows, so the packed data stays valid until the next call that copies. */
  if (*scratch_size < l->size) {
    g_free (*scratch);
    /* zeroed once: the pad bytes of RGB rows are never written */
    *scratch = g_try_malloc0 (l->size);
    *scratch_size = *scratch ? l->size : 0;
    if (!*scratch)
      return FALSE;
  }
  out = *scratch;
  for (p = 0; p < l->planes; p++) {
    const guint8 *src = GST_VIDEO_FRAME_PLANE_DATA (frame, p);
    gint stride = GST_VIDEO_FRAME_PLANE_STRIDE (frame, p);

    if (stride < 0 || (gsize) stride < l->row_bytes[p])
      return FALSE;
    for (r = 0; r < l->rows[p]; r++) {
      guint from = l->bottom_up ? l->rows[p] - 1 - r : r;
      guint8 *dst = out + (gsize) r * l->stride[p];
      memcpy (dst, src + (gsize) from * (gsize) stride, l->row_bytes[p]);
      if (l->swap_rb)
        swap_rb (dst, l->row_bytes[p]);
    }
    out += l->stride[p] * l->rows[p];
  }
  *data = *scratch;
  return TRUE;
}
