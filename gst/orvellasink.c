/* orvellasink writes each buffer the moment its turn comes, so every
 * buffer written is safe from a killed pipeline.
 *
 * The file opens when every pad has caps and a buffer (or EOS), as
 * encoders give caps only with their first output. Until then the buffers
 * of live pads wait in memory (up to MAX_QUEUED bytes, past which their
 * threads wait), as a live source must not be held up; other pads wait
 * with their first buffer. At the open the queued buffers are written in
 * running-time order.
 *
 * In an open file fed by a live source, the pads write their buffers as
 * they come, in the real-time order they come in. Otherwise the pads take
 * turns in running-time order (a pad waits while another one, not at EOS,
 * is behind it), so the file is interleaved as a player reads it; a pad
 * that sends nothing for STALL_TIMEOUT is not waited for until it sends
 * again.
 *
 * The file closes at EOS of all pads or when the element leaves PAUSED. */
#include "orvellasink.h"

#include <stdio.h>
#include <string.h>

#include <gst/tag/tag.h>

#include "orvella_c.h"
#include "orvellaformat.h"
#include "orvellatags.h"

/* Declared ahead of the type definition below, whose init code registers the category before any
   instance logs to it. */
GST_DEBUG_CATEGORY_STATIC (orvella_sink_debug);
/* A gap in a video's times longer than this is a jump of the clock (a
 * source restarted, a wrong timestamp), not frames lost: it is not filled
 * with dropped frames. */
#define MAX_TIME_GAP (60 * GST_SECOND)
#define GST_CAT_DEFAULT orvella_sink_debug

/* In microseconds, the unit of g_get_monotonic_time, not the nanoseconds of a GstClockTime. */
#define STALL_TIMEOUT (1 * G_TIME_SPAN_SECOND)
/* Compared with the bytes queued on all pads together, not on each pad. */
#define MAX_QUEUED (64 * 1024 * 1024)
/* the place in the timeline of a pad whose buffers carry no time: never
 * waited for */
#define UNTIMED_FRONT (G_MAXUINT64 - 1)

#define DEFAULT_LOCATION NULL
#define DEFAULT_OPENDML TRUE
#define DEFAULT_DURABILITY ORVELLA_DURABLE_CACHE
#define DEFAULT_STREAM_NAMES NULL
#define DEFAULT_QUEUE_SIZE 0
#define DEFAULT_QUEUE_POLICY ORVELLA_QUEUE_WAIT

/* GObject reserves property id 0, so the real ids start after PROP_0. */
enum
{
  PROP_0,
  PROP_LOCATION,
  PROP_OPENDML,
  PROP_DURABILITY,
  PROP_STREAM_NAMES,
  PROP_QUEUE_SIZE,
  PROP_QUEUE_POLICY,
  PROP_MAX_SIZE_BYTES,
  PROP_MAX_SIZE_TIME,
  PROP_PREROLL_TIME,
  PROP_PREROLL_MAX_BYTES,
  PROP_FRAMEMD5,
};

enum
{
  SIGNAL_TRIGGER,
  LAST_SIGNAL
};
static guint orvella_sink_signals[LAST_SIGNAL];

/* One requested stream. Its state lives on the pad itself, so the chain and event functions reach
   it with a cast. The video flag and the number are set when the pad is requested and outlive a
   run; pad_reset puts the other fields back to their start. */
struct _GstOrvellaSinkPad
{
  GstPad parent;

  /* all under the element's lock */
  gboolean video;
  guint number;                 /* N of audio_N: the order in the file */
  /* Set when caps are accepted. A pad that reaches EOS without it gets no stream in the file, as
     describe passes over it. */
  gboolean has_format;
  OrvellaStreamFormat format;
  /* Turns buffer timestamps into running time in buffer_time, so that pads with different segments
     can be compared. */
  GstSegment segment;
  GstTagList *tags;             /* stream-scope tags */
  GQueue queue;                  /* buffers waiting for the file to open */
  /* The answer of the latency query, asked at the first buffer of a run. One live pad in the file
     is enough to end turn-taking for all of them. */
  gboolean live_known, live;
  /* GST_CLOCK_TIME_NONE until a buffer is handled, which makes the other pads wait for this one;
     UNTIMED_FRONT, one below it, makes them pass it by. While a buffer waits for its turn this is
     the buffer's start, and afterwards its end if the duration is known. */
  GstClockTime front;           /* running time this pad has reached */
  /* The stalled mark is set by a pad that waited too long for this one, and cleared when this
     pad's next buffer arrives. */
  gboolean eos, flushing, stalled;
  gboolean refused;             /* caps refused, said once */
  /* Set by describe. The stream number below means something only while this is TRUE. */
  gboolean in_file;
  guint stream;
  guint64 chunks;               /* written, dropped frames included */
  /* Taken from the buffer's own timestamp in write_missed_frames, whereas front is converted
     through the segment, so the two must not be compared with each other. */
  GstClockTime first_time;      /* video: running time of frame 0 */
  /* Counts written frames and dropped ones alike. The time a frame is due is computed from this
     index each time, not by adding periods, so that rounding does not build up at rates such as
     30000/1001. */
  guint64 next_frame;
  guint64 unwritten;            /* video: frame periods missed, not written */
};

/* Two locks guard this struct. The object lock covers the properties, so that setting one does not
   have to wait for a write in progress, and lock covers the state of the run. Where both are
   needed, lock is taken first and the object lock inside it, as in open_file; the other order
   could deadlock. */
struct _GstOrvellaSink
{
  GstElement parent;

  /* properties, under the object lock */
  gchar *location;
  gboolean opendml;
  gint durability;
  gchar *stream_names;
  guint64 queue_size;
  gint queue_policy;
  guint64 max_size_bytes, max_size_time;  /* parts: 0 for no limit */
  guint64 preroll_time, preroll_max_bytes;
  gchar *framemd5;              /* the frame checksum file; NULL for none */

  /* the rest under lock; cond wakes pads waiting for their turn */
  GMutex lock;
  GCond cond;
  /* The pointers are borrowed: the element owns the pads. Since describe numbers the streams by
     walking this list, its order must not change between there and the open. */
  GList *pads;                  /* in file order: video, then audio by number */
  gboolean has_video;
  guint audio_pads;
  /* One above the highest audio number given out so far, used for requests that name no number. */
  guint next_number;
  GstTagList *tags;             /* global tags from upstream */
  /* Not NULL only while a file is being opened or is open; open_file and close_file set it back to
     NULL after the release. */
  orvella_writer *writer;
  /* A failed open sets opened as well as failed, so that it is not tried again with the next
     buffer. The finished flag limits the EOS handling to one run, and stopping sends waiting
     streaming threads home. */
  gboolean opened, finished, failed, stopping;
  gboolean live;                /* a pad of the file is fed live */
  gsize queued;                 /* bytes waiting for the open */
  guint warned;                 /* a bit per warning status already posted */
  /* Packing space for raw video, kept from frame to frame. It can be shared because packing
     happens under lock. */
  guint8 *scratch;
  gsize scratch_size;
  gint trigger_requested;       /* atomic: the next write triggers first */
};

G_DEFINE_TYPE (GstOrvellaSinkPad, gst_orvella_sink_pad, GST_TYPE_PAD);

static void
gst_orvella_sink_pad_finalize (GObject * object)
{
  GstOrvellaSinkPad *p = GST_ORVELLA_SINK_PAD (object);

  gst_clear_tag_list (&p->tags);
  g_queue_clear_full (&p->queue, (GDestroyNotify) gst_buffer_unref);
  G_OBJECT_CLASS (gst_orvella_sink_pad_parent_class)->finalize (object);
}

static void
gst_orvella_sink_pad_class_init (GstOrvellaSinkPadClass * klass)
{
  G_OBJECT_CLASS (klass)->finalize = gst_orvella_sink_pad_finalize;
}

/* Leaves self->queued alone although it empties the queue; the element's reset, which calls this
   for each pad, zeroes that count itself. It also serves as the instance init, where GObject has
   zeroed the queue and the tag list, so that clearing them does nothing. */
static void
pad_reset (GstOrvellaSinkPad * p)
{
  p->has_format = FALSE;
  gst_segment_init (&p->segment, GST_FORMAT_TIME);
  gst_clear_tag_list (&p->tags);
  g_queue_clear_full (&p->queue, (GDestroyNotify) gst_buffer_unref);
  p->live_known = p->live = FALSE;
  p->front = GST_CLOCK_TIME_NONE;
  p->eos = p->flushing = p->stalled = p->in_file = p->refused = FALSE;
  p->stream = 0;
  p->chunks = 0;
  p->first_time = GST_CLOCK_TIME_NONE;
  p->next_frame = 0;
  p->unwritten = 0;
}

static void
gst_orvella_sink_pad_init (GstOrvellaSinkPad * p)
{
  pad_reset (p);
}

/* GLib keeps the pointer to the values instead of copying them, so the table must be static.
   g_once_init_enter lets one thread register the type while others wait for the result. */
GType
gst_orvella_durability_get_type (void)
{
  static GType type = 0;
  static const GEnumValue values[] = {
    {ORVELLA_DURABLE_CACHE, "Every buffer written survives a killed "
          "pipeline (it is in the system's cache)", "cache"},
    {ORVELLA_DURABLE_SYNC, "Also flush the file to the device at every "
          "checkpoint and at close: safe from a power cut up to the last "
          "checkpoint", "sync"},
    {0, NULL, NULL},
  };

  if (g_once_init_enter (&type)) {
    GType t = g_enum_register_static ("GstOrvellaDurability", values);
    g_once_init_leave (&type, t);
  }
  return type;
}

#define GST_TYPE_ORVELLA_QUEUE_POLICY (gst_orvella_queue_policy_get_type ())
static GType
gst_orvella_queue_policy_get_type (void)
{
  static GType type = 0;
  static const GEnumValue values[] = {
    {ORVELLA_QUEUE_WAIT, "A full queue holds the streaming thread until "
          "there is room", "wait"},
    {ORVELLA_QUEUE_DROP, "A video frame that does not fit becomes a dropped "
          "frame (a warning says so); audio still waits", "drop"},
    {0, NULL, NULL},
  };

  if (g_once_init_enter (&type)) {
    GType t = g_enum_register_static ("GstOrvellaQueuePolicy", values);
    g_once_init_leave (&type, t);
  }
  return type;
}

/* H.264 is taken only as byte-stream with one access unit per buffer, because write_buffer turns
   each buffer into one chunk and does no parsing of its own. The same holds for JPEG and DV
   frames. */
static GstStaticPadTemplate video_template = GST_STATIC_PAD_TEMPLATE ("video",
    GST_PAD_SINK,
    GST_PAD_REQUEST,
    GST_STATIC_CAPS ("video/x-raw, "
        "format = (string) { YUY2, UYVY, I420, YV12, NV12, BGR, RGB, BGRx, "
        "BGRA, v210 }, "
        "width = (int) [ 1, 32767 ], height = (int) [ 1, 32767 ], "
        "framerate = (fraction) [ 0/1, MAX ]; "
        "video/x-dv, systemstream = (boolean) false, "
        "width = (int) 720, height = (int) { 480, 576 }, "
        "framerate = (fraction) { 30000/1001, 25/1 }; "
        "image/jpeg, width = (int) [ 1, 65535 ], height = (int) [ 1, 65535 ], "
        "framerate = (fraction) [ 0/1, MAX ]; "
        "video/x-h264, stream-format = (string) byte-stream, "
        "alignment = (string) au, "
        "width = (int) [ 1, MAX ], height = (int) [ 1, MAX ], "
        "framerate = (fraction) [ 0/1, MAX ]"));

/* Compressed audio must arrive already parsed or framed, since buffers are stored as chunks
   without being split or joined here. Raw samples must be interleaved and little-endian for the
   same reason: nothing in the audio path converts them. */
static GstStaticPadTemplate audio_template =
    GST_STATIC_PAD_TEMPLATE ("audio_%u",
    GST_PAD_SINK,
    GST_PAD_REQUEST,
    GST_STATIC_CAPS ("audio/x-raw, "
        "format = (string) { S16LE, U8, S24LE, S32LE }, "
        "layout = (string) interleaved, "
        "rate = (int) [ 1, MAX ], channels = (int) [ 1, 18 ]; "
        "audio/x-alaw, rate = (int) [ 1, MAX ], channels = (int) [ 1, 8 ]; "
        "audio/x-mulaw, rate = (int) [ 1, MAX ], channels = (int) [ 1, 8 ]; "
        "audio/mpeg, mpegversion = (int) 1, layer = (int) 3, "
        "parsed = (boolean) true, "
        "rate = (int) [ 8000, 48000 ], channels = (int) [ 1, 2 ]; "
        "audio/x-ac3, framed = (boolean) true, "
        "rate = (int) { 32000, 44100, 48000 }, channels = (int) [ 1, 6 ]"));

static void gst_orvella_sink_tag_setter_init (GstTagSetterInterface * iface);

#define gst_orvella_sink_parent_class parent_class
G_DEFINE_TYPE_WITH_CODE (GstOrvellaSink, gst_orvella_sink, GST_TYPE_ELEMENT,
    G_IMPLEMENT_INTERFACE (GST_TYPE_TAG_SETTER,
        gst_orvella_sink_tag_setter_init);
    GST_DEBUG_CATEGORY_INIT (orvella_sink_debug, "orvellasink", 0,
        "Orvella AVI capture sink"));
GST_ELEMENT_REGISTER_DEFINE (orvellasink, "orvellasink", GST_RANK_NONE,
    GST_TYPE_ORVELLA_SINK);

/* The tag setter interface has no functions to fill in; implementing it is enough for applications
   to set tags that add_tags then reads. */
static void
gst_orvella_sink_tag_setter_init (G_GNUC_UNUSED GstTagSetterInterface * iface)
{
}

/* ---- the pads, in file order ------------------------------------------ */

#define FOR_EACH_PAD(self, p, l) \
  for (l = (self)->pads; l && ((p) = l->data, TRUE); l = l->next)

/* The copy is made under the object lock because set_property may free the string at any moment.
   The caller frees it. */
static gchar *
location_copy (GstOrvellaSink * self)
{
  gchar *location;

  GST_OBJECT_LOCK (self);
  location = g_strdup (self->location);
  GST_OBJECT_UNLOCK (self);
  return location;
}

/* ---- errors and warnings ------------------------------------------------ */

static void
post_write_warning (GstOrvellaSink * self, int status)
{
  gchar *location;

  /* One bit per status, so that a warning returned by write after write is posted once in a run.
     The shift needs status values below 32. */
  if (self->warned & (1u << status))
    return;
  self->warned |= 1u << status;
  location = location_copy (self);
  switch (status) {
    case ORVELLA_WARN_DISK_FULL:
      GST_ELEMENT_WARNING (self, RESOURCE, NO_SPACE_LEFT,
          ("The disk holding \"%s\" is nearly full: stop the capture soon, "
              "so that the file can be closed.", location),
          ("%s", orvella_errstr (status)));
      break;
    case ORVELLA_WARN_QUEUE_FULL:
      GST_ELEMENT_WARNING (self, RESOURCE, WRITE,
          ("The queue of \"%s\" was full: video frames became dropped frames. "
              "The disk is slower than the streams; a larger queue-size "
              "rides out longer stalls.", location),
          ("%s", orvella_errstr (status)));
      break;
    case ORVELLA_WARN_FS_LIMIT:
      GST_ELEMENT_WARNING (self, RESOURCE, WRITE,
          ("\"%s\" is near the 4 GiB file size limit of its file system: "
              "stop the capture soon, or capture to a file system without "
              "that limit.", location), ("%s", orvella_errstr (status)));
      break;
    default:
      GST_ELEMENT_WARNING (self, RESOURCE, WRITE,
          ("\"%s\" is near 2 GiB, the size limit of an AVI 1.0 file: stop "
              "the capture soon, or set opendml=true for longer files.",
              location), ("%s", orvella_errstr (status)));
      break;
  }
  g_free (location);
}

static GstFlowReturn
post_write_error (GstOrvellaSink * self, int status)
{
  gchar *location = location_copy (self);

  /* Makes wait_turn and queue_buffer return an error on the other pads too. The writer is left in
     place, so that close_file can still complete the file with what it holds. */
  self->failed = TRUE;
  GST_ELEMENT_ERROR (self, RESOURCE, WRITE,
      ("Could not write to \"%s\": %s. What was written before is kept; "
          "if the file is not closed, avirecover repairs it.", location,
          orvella_errstr (status)),
      ("%s", orvella_writer_message (self->writer)));
  g_free (location);
  return GST_FLOW_ERROR;
}

/* ---- opening and closing ------------------------------------------------ */

static void
name_streams (GstOrvellaSink * self, orvella_desc * desc)
{
  GstOrvellaSinkPad *p;
  GList *l;
  gchar **names;
  guint count;

  GST_OBJECT_LOCK (self);
  /* Names are matched to stream numbers, not to pad numbers. With "Camera,,Mic" and three streams,
     stream 0 is Camera, stream 1 takes its title tag if it has one, and stream 2 is Mic. */
  names = g_strsplit (self->stream_names ? self->stream_names : "", ",", -1);
  GST_OBJECT_UNLOCK (self);
  count = g_strv_length (names);
  FOR_EACH_PAD (self, p, l) {
    gchar *title = NULL;
    const gchar *name = NULL;
    int rc;

    if (!p->in_file)
      continue;
    if (p->stream < count && names[p->stream][0])
      name = names[p->stream];
    else if (p->tags && gst_tag_list_get_string (p->tags, GST_TAG_TITLE,
            &title))
      name = title;
    if (name && (rc = orvella_desc_set_stream_name (desc, p->stream, name)))
      GST_ELEMENT_WARNING (self, STREAM, ENCODE,
          ("The name of stream %u was not stored: %s.", p->stream,
              orvella_errstr (rc)), ("%s", orvella_desc_message (desc)));
    /* The tag getter returned a copy, so it is freed here, after the description has been given
       the name. */
    g_free (title);
  }
  g_strfreev (names);
}

static void
add_tags (GstOrvellaSink * self, orvella_desc * desc)
{
  const GstTagList *set = gst_tag_setter_get_tag_list (GST_TAG_SETTER (self));
  GstTagMergeMode mode = gst_tag_setter_get_tag_merge_mode (GST_TAG_SETTER
      (self));
  /* The merge mode of the tag setter decides between tags set by the application and global tags
     from upstream. The result is a new list, or NULL when neither side has one, so inserting into
     it below leaves the sources as they are. */
  GstTagList *tags = gst_tag_list_merge (set, self->tags, mode);
  const gchar *refused;
  GstOrvellaSinkPad *p;
  GList *l;
  int rc;

  /* AVI has no tags per stream: those of the streams fill in what the
   * global ones leave open (many elements send only stream tags) */
  FOR_EACH_PAD (self, p, l) {
    /* Walking in file order with the KEEP mode means that the first stream to carry a tag wins: a
       title on the video is not replaced by one on an audio stream. */
    if (!p->in_file || !p->tags)
      continue;
    if (tags)
      gst_tag_list_insert (tags, p->tags, GST_TAG_MERGE_KEEP);
    else
      tags = gst_tag_list_copy (p->tags);
  }
  if (!tags)
    return;
  GST_DEBUG_OBJECT (self, "tags %" GST_PTR_FORMAT, tags);
  rc = orvella_tags_add_info (tags, desc, &refused);
  if (rc != ORVELLA_OK)
    GST_ELEMENT_WARNING (self, STREAM, ENCODE,
        ("The tag \"%s\" was not stored: %s.", refused, orvella_errstr (rc)),
        ("%s", orvella_desc_message (desc)));
  gst_tag_list_unref (tags);
}

/* Adds a stream for each pad with caps and fixes which pads are in the file. It must run before
   name_streams and add_tags, which rely on in_file and stream. FALSE means that an error was
   posted, here or when the caps were refused. */
static gboolean
describe (GstOrvellaSink * self, orvella_desc * desc)
{
  GstOrvellaSinkPad *p;
  GList *l;
  guint stream = 0;
  int rc;

  FOR_EACH_PAD (self, p, l) {
    guint32 chunk_rate;

    if (!p->has_format)
      continue;
    /* The buffer is only peeked at, as write_queued still has to write it. It is NULL for a pad
       that reached EOS with caps but no data. */
    orvella_format_take_first_buffer (&p->format, g_queue_peek_head
        (&p->queue));
    chunk_rate = p->video ? 0 : orvella_format_chunk_rate (&p->format,
        g_queue_peek_head (&p->queue));
    rc = orvella_format_describe (&p->format, desc, chunk_rate);
    if (rc != ORVELLA_OK) {
      GST_ELEMENT_ERROR (self, STREAM, FORMAT,
          ("The stream of %s cannot be stored: %s.", GST_PAD_NAME (p),
              orvella_desc_message (desc)), ("%s", orvella_errstr (rc)));
      return FALSE;
    }
    /* Failing to store these properties costs only a warning: the stream itself is already
       described and the capture can go on. */
    if (p->video && p->format.has_vprp
        && (rc = orvella_desc_set_video_properties (desc,
                p->format.field_order, p->format.aspect_x,
                p->format.aspect_y)))
      GST_ELEMENT_WARNING (self, STREAM, ENCODE,
          ("The field order and aspect ratio were not stored: %s.",
              orvella_errstr (rc)), ("%s", orvella_desc_message (desc)));
    p->in_file = TRUE;
    /* Numbers follow the pads actually described. With video, audio_0 without caps and audio_3
       with caps, audio_3 becomes stream 1. This has to stay in step with the order in which
       streams are added to desc. */
    p->stream = stream++;
    self->live |= p->live;
  }
  if (stream == 0) {
    gboolean refused = FALSE;

    /* a refused format has posted its own error: a second one would blame
     * the pipeline for sending no caps */
    FOR_EACH_PAD (self, p, l) {
      refused |= p->refused;
    }
    if (!refused)
      GST_ELEMENT_ERROR (self, STREAM, FORMAT,
          ("Nothing to write: no stream received caps."), (NULL));
    return FALSE;
  }
  return TRUE;
}

/* ---- parts and pre-roll --------------------------------------------------
 * The library splits and keeps the pre-roll; the element asks for them and
 * posts an element message for each new part, as splitmuxsink does. */

static void ORVELLA_CALL
part_opened (void *user, const orvella_part_info * info)
{
  GstOrvellaSink *self = user;
  /* The values pass through variable arguments, where nothing converts them, so the frame number
     is cast to the exact width that G_TYPE_UINT64 reads. The message takes over the structure. */
  GstStructure *s = gst_structure_new ("orvellasink-fragment-opened",
      "location", G_TYPE_STRING, info->name,
      "fragment-id", G_TYPE_UINT, info->part,
      "first-frame", G_TYPE_UINT64, (guint64) info->first_frame, NULL);

  GST_INFO_OBJECT (self, "part %u: %s from frame %" G_GUINT64_FORMAT,
      info->part, info->name, (guint64) info->first_frame);
  gst_element_post_message (GST_ELEMENT (self),
      gst_message_new_element (GST_OBJECT (self), s));
}

/* Hands the limits to the writer between its creation and the open. With all of them at 0 it makes
   no call and the writer keeps its plain behaviour. */
static int
set_parts (GstOrvellaSink * self)
{
  guint64 bytes, time, preroll, preroll_bytes;
  int rc = ORVELLA_OK;

  GST_OBJECT_LOCK (self);
  bytes = self->max_size_bytes;
  time = self->max_size_time;
  preroll = self->preroll_time;
  preroll_bytes = self->preroll_max_bytes;
  GST_OBJECT_UNLOCK (self);
  if (bytes || time) {
    /* The property is in nanoseconds and the library is given milliseconds: 10 s is 10000000000 /
       1000000 = 10000. */
    rc = orvella_set_split (self->writer, bytes, time / GST_MSECOND);
    if (rc == ORVELLA_OK)
      rc = orvella_set_part_callback (self->writer, part_opened, self);
  }
  /* The time is clamped to 32 bits before the cast, as a larger value would otherwise wrap round
     to a short pre-roll. */
  if (rc == ORVELLA_OK && preroll)
    rc = orvella_set_preroll (self->writer,
        (orvella_u32) MIN (preroll / GST_MSECOND, G_MAXUINT32), preroll_bytes);
  return rc;
}

/* Any thread, a bus handler of the part message included: the write that
 * comes next, which holds the element's lock, triggers before it writes. */
static void
gst_orvella_sink_trigger (GstOrvellaSink * self)
{
  g_atomic_int_set (&self->trigger_requested, 1);
}

/* Consumes the request by swapping 1 for 0, so several triggers before one write count as one. The
   writer is tested first, so that a request made before the file opens stays pending until there
   is a writer to take it. */
static void
take_trigger (GstOrvellaSink * self)
{
  if (self->writer && g_atomic_int_compare_and_exchange
      (&self->trigger_requested, 1, 0))
    orvella_trigger (self->writer);
}

static gboolean close_file (GstOrvellaSink * self);

/* Called with lock held. It copies the properties, describes the streams, configures a writer and
   opens the file, in that order. On any failure it posts an error, releases the writer and returns
   FALSE with opened and failed both set. */
static gboolean
open_file (GstOrvellaSink * self)
{
  orvella_desc *desc = NULL;
  gchar *location;
  gboolean opendml;
  gint durability;
  guint64 queue_size;
  gint queue_policy;
  gchar *framemd5;
  int rc;

  GST_OBJECT_LOCK (self);
  framemd5 = g_strdup (self->framemd5);
  location = g_strdup (self->location);
  opendml = self->opendml;
  durability = self->durability;
  queue_size = self->queue_size;
  queue_policy = self->queue_policy;
  GST_OBJECT_UNLOCK (self);

  /* a file still open from before is completed, never leaked */
  close_file (self);
  self->opened = TRUE;
  /* Assumed failed until the last step succeeds, so that each jump to done leaves the right state.
     It comes after close_file, which reads this flag to report on the earlier file. */
  self->failed = TRUE;
  if ((rc = orvella_desc_create (&desc, opendml)) != ORVELLA_OK) {
    GST_ELEMENT_ERROR (self, RESOURCE, FAILED, ("%s.", orvella_errstr (rc)),
        (NULL));
    goto done;
  }
  /* The streams must exist in the description before names and tags can be attached to them. */
  if (!describe (self, desc))
    goto done;
  name_streams (self, desc);
  add_tags (self, desc);
  /* Each call runs only if the one before succeeded, so rc holds the first failure for the
     message. The hash file is requested only when the property is set. */
  if ((rc = orvella_writer_create (&self->writer)) != ORVELLA_OK
      || (rc = orvella_set_durability (self->writer, durability))
      || (rc = orvella_set_queue (self->writer, queue_size, queue_policy))
      || (framemd5 && (rc = orvella_set_frame_hashes (self->writer, framemd5,
                  ORVELLA_HASH_MD5)))) {
    GST_ELEMENT_ERROR (self, RESOURCE, FAILED, ("%s.", orvella_errstr (rc)),
        (NULL));
    goto done;
  }
  if ((rc = set_parts (self)) != ORVELLA_OK) {
    GST_ELEMENT_ERROR (self, RESOURCE, FAILED, ("%s.", orvella_errstr (rc)),
        (NULL));
    goto done;
  }
  /* A file that cannot be created is told apart from one refused for another reason, such as its
     streams or settings, so that the user sees a message about the location only when that is the
     trouble. */
  if ((rc = orvella_open (self->writer, location, desc)) != ORVELLA_OK) {
    if (rc == ORVELLA_ERR_OPEN)
      GST_ELEMENT_ERROR (self, RESOURCE, OPEN_WRITE,
          ("Could not open \"%s\" for writing.", location),
          ("%s", orvella_writer_message (self->writer)));
    else
      GST_ELEMENT_ERROR (self, STREAM, FORMAT,
          ("Could not start \"%s\": %s.", location, orvella_errstr (rc)),
          ("%s", orvella_writer_message (self->writer)));
    goto done;
  }
  GST_INFO_OBJECT (self, "opened %s", location);
  self->failed = FALSE;
done:
  if (self->failed && self->writer) {
    /* nothing for close to complete */
    orvella_writer_release (self->writer);
    self->writer = NULL;
  }
  orvella_desc_release (desc);
  g_free (location);
  g_free (framemd5);
  return !self->failed;
}

/* FALSE when the file could not be completed */
static gboolean
close_file (GstOrvellaSink * self)
{
  gchar *location;
  int rc;

  /* Nothing open counts as success, so callers may call this at any time. After a failed open
     there is no writer either, which is why finish also looks at the failed flag. */
  if (!self->writer)
    return TRUE;
  /* Called after a write error as well. The writer is released only further down, as the error
     message is still read from it. */
  rc = orvella_close (self->writer);
  location = location_copy (self);
  if (rc != ORVELLA_OK)
    GST_ELEMENT_ERROR (self, RESOURCE, CLOSE,
        ("Could not complete \"%s\": %s. Run avirecover on it to repair it.",
            location, orvella_errstr (rc)),
        ("%s", orvella_writer_message (self->writer)));
  else if (self->failed)
    GST_ELEMENT_INFO (self, RESOURCE, CLOSE,
        ("\"%s\" was closed after the write error, with what was written "
            "before it.", location), (NULL));
  else
    GST_INFO_OBJECT (self, "closed %s", location);
  g_free (location);
  orvella_writer_release (self->writer);
  self->writer = NULL;
  return rc == ORVELLA_OK;
}

/* ---- taking turns ------------------------------------------------------- */

static gboolean
all_ready (GstOrvellaSink * self)
{
  GstOrvellaSinkPad *p;
  GList *l;

  /* A pad at EOS never holds up the open, with or without caps. Any other pad needs both caps and
     a buffer, as describe may complete the format from that buffer. */
  FOR_EACH_PAD (self, p, l) {
    if (!p->eos && (!p->has_format || g_queue_is_empty (&p->queue)))
      return FALSE;
  }
  return TRUE;
}

/* Whether p, holding a buffer for time t, must let q go first. The comparison is strict: with t at
   80 ms, a q that has reached 40 ms is behind and one that has reached 80 ms is not, so pads at
   equal times do not wait for each other. An untimed buffer waits only for pads that have not
   reached any time yet. */
static gboolean
behind (GstOrvellaSinkPad * q, GstOrvellaSinkPad * p, GstClockTime t)
{
  if (q == p || q->eos || q->stalled)
    return FALSE;
  if (!GST_CLOCK_TIME_IS_VALID (q->front))
    return TRUE;
  return t != UNTIMED_FRONT && q->front < t;
}

/* With stall set it also marks each pad found behind, so that the caller's next check passes them
   by. The loop therefore goes through the whole list instead of stopping at the first one. */
static gboolean
others_behind (GstOrvellaSink * self, GstOrvellaSinkPad * p, GstClockTime t,
    gboolean stall)
{
  GstOrvellaSinkPad *q;
  GList *l;
  gboolean any = FALSE;

  FOR_EACH_PAD (self, q, l) {
    if (q->in_file && behind (q, p, t)) {
      any = TRUE;
      if (stall) {
        GST_DEBUG_OBJECT (q, "stalled: not waited for until it sends again");
        q->stalled = TRUE;
      }
    }
  }
  return any;
}

/* Called with lock held, which the condition wait gives up while sleeping. Each waiting pad has
   already published its time in front, so the pad with the earliest time finds nobody behind it
   among the waiting ones and goes on, and the pads cannot all wait for each other. */
static GstFlowReturn
wait_turn (GstOrvellaSink * self, GstOrvellaSinkPad * p, GstClockTime t)
{
  gint64 deadline = g_get_monotonic_time () + STALL_TIMEOUT;

  for (;;) {
    /* The state may have changed during the sleep, so it is all checked again on each round.
       Flushing and stopping come first, since a shutdown should not be reported as an error. */
    if (self->stopping || p->flushing)
      return GST_FLOW_FLUSHING;
    if (self->failed)
      return GST_FLOW_ERROR;
    if (self->live || !others_behind (self, p, t, FALSE))
      return GST_FLOW_OK;
    /* The deadline is an absolute time, so being woken early does not start the second over. When
       it passes, the pads still behind are marked as stalled and the loop looks again. */
    if (!g_cond_wait_until (&self->cond, &self->lock, deadline)) {
      others_behind (self, p, t, TRUE);
      deadline = g_get_monotonic_time () + STALL_TIMEOUT;
    }
  }
}

/* ---- writing ------------------------------------------------------------ */

static GstFlowReturn
checked (GstOrvellaSink * self, GstOrvellaSinkPad * p, int status,
    guint64 chunks)
{
  /* A warning from the library still means that the chunks were taken, so it is posted and the
     flow goes on. Only other non-zero statuses stop the stream. */
  if (status != ORVELLA_OK && !ORVELLA_IS_WARNING (status))
    return post_write_error (self, status);
  if (status != ORVELLA_OK)
    post_write_warning (self, status);
  p->chunks += chunks;
  /* the tests read this line to know what reached the file */
  GST_LOG_OBJECT (p, "stream %u: %" G_GUINT64_FORMAT " chunks written",
      p->stream, p->chunks);
  return GST_FLOW_OK;
}

/* Frame periods missed but not written as dropped frames (a jump of the
 * clock, or a disk near its floor): the frames after them are timed from
 * the one at t, and the periods are counted and said. */
static void
resynchronise (GstOrvellaSink * self, GstOrvellaSinkPad * p, GstClockTime t,
    guint64 missed)
{
  guint64 num = (guint64) p->format.rate_num;
  guint64 den = (guint64) p->format.rate_den * GST_SECOND;
  gchar *location = location_copy (self);

  /* Moves the origin so that the frame about to be written is due exactly at t. At 25 frames per
     second with next_frame 100, that is 4 s of frames; for t = 100 s the origin becomes 96 s. The
     subtraction cannot wrap, because t lies past the time that was due. */
  p->first_time = t - gst_util_uint64_scale (p->next_frame, den, num);
  p->unwritten += missed;
  GST_ELEMENT_WARNING (self, STREAM, FAILED,
      ("The video of \"%s\" skipped %" G_GUINT64_FORMAT " frame periods that "
          "were not recorded as dropped frames (a jump of the clock, or a "
          "disk nearly full); its frames are timed from here on.", location,
          missed), ("at %" GST_TIME_FORMAT ", %" G_GUINT64_FORMAT " frame "
          "periods not written in all", GST_TIME_ARGS (t), p->unwritten));
  g_free (location);
}

/* A frame later than the one due: empty chunks for the periods missed, a
 * quarter period of lateness forgiven. Timed by decoding order, which
 * keeps the frame period where frames are reordered, and by the buffer's
 * own time, as encoders start decoding times before the segment. */
static GstFlowReturn
write_missed_frames (GstOrvellaSink * self, GstOrvellaSinkPad * p,
    GstBuffer * buf)
{
  /* Raw buffer time, not running time; only differences from first_time matter here. */
  GstClockTime t = GST_BUFFER_DTS_OR_PTS (buf);
  guint64 num = (guint64) p->format.rate_num;
  guint64 den = (guint64) p->format.rate_den * GST_SECOND;
  GstClockTime due, period;
  guint64 missed;
  GstFlowReturn ret = GST_FLOW_OK;

  if (!GST_CLOCK_TIME_IS_VALID (t))
    return GST_FLOW_OK;
  /* The first timed frame sets the origin, so no gap is filled before it. Frames without a time
     neither set nor move it. */
  if (!GST_CLOCK_TIME_IS_VALID (p->first_time)) {
    p->first_time = t;
    return GST_FLOW_OK;
  }
  /* At 25 frames per second with first_time 0 and next_frame 10, this is 10 * 1000000000 / 25 =
     400 ms. A frame at or before that time needs no filling. */
  due = p->first_time + gst_util_uint64_scale (p->next_frame, den, num);
  if (t <= due)
    return GST_FLOW_OK;
  period = gst_util_uint64_scale (1, den, num);
  /* The division rounds down. With a 40 ms period and a frame due at 400 ms, one at 425 ms gives
     (25 + 10) / 40 = 0 missed, one at 430 ms gives 1, and one at 520 ms gives 130 / 40 = 3, which
     puts that frame at index 13, due at 520 ms. */
  missed = gst_util_uint64_scale (t - due + period / 4, num, den);
  if (t - due > MAX_TIME_GAP) {
    /* a clock that jumped, not frames lost: this frame is due now */
    resynchronise (self, p, t, missed);
    return GST_FLOW_OK;
  }
  while (missed > 0 && ret == GST_FLOW_OK) {
    /* The library takes a 32-bit count, so a larger number of missed frames would be written in
       several rounds. */
    orvella_u32 count = (orvella_u32) MIN (missed, G_MAXINT32);
    orvella_u32 written = 0;
    int rc;
    GST_DEBUG_OBJECT (p, "%u frames missed before %" GST_TIME_FORMAT, count,
        GST_TIME_ARGS (t));
    rc = orvella_write_dropped_n (self->writer, p->stream, count, &written);
    ret = checked (self, p, rc, written);
    /* Moves by what was really written, which may be less than asked for, so that the frame index
       stays in step with the chunks in the file. */
    p->next_frame += written;
    missed -= written;
    /* Leaving with ret still GST_FLOW_OK lets the caller write the current frame after the
       shortened run. */
    if (ORVELLA_IS_WARNING (rc) && missed > 0) {
      /* a warning ends the run: the rest would write through the room the
       * indexes need; this frame is due now */
      resynchronise (self, p, t, missed);
      break;
    }
  }
  return ret;
}

/* The frame is mapped with the negotiated video info, which takes account of the buffer's own
   strides and offsets. It is then packed into the file's layout and written as one chunk. */
static GstFlowReturn
write_raw_video (GstOrvellaSink * self, GstOrvellaSinkPad * p, GstBuffer * buf)
{
  GstVideoFrame frame;
  const guint8 *data;
  int rc;

  if (!gst_video_frame_map (&frame, &p->format.vinfo, buf, GST_MAP_READ)) {
    GST_ELEMENT_ERROR (self, STREAM, FORMAT,
        ("A video buffer is smaller than its caps say."),
        ("%" G_GSIZE_FORMAT " bytes", gst_buffer_get_size (buf)));
    return GST_FLOW_ERROR;
  }
  if (!orvella_frame_pack (&p->format.layout, &frame, &self->scratch,
          &self->scratch_size, &data)) {
    gst_video_frame_unmap (&frame);
    GST_ELEMENT_ERROR (self, RESOURCE, FAILED,
        ("Could not lay out a video frame."), (NULL));
    return GST_FLOW_ERROR;
  }
  /* The data may point straight into the mapped frame, so the unmap has to come after the write.
     The size is that of the packed layout, not of the buffer, which may hold padding. */
  rc = orvella_write (self->writer, p->stream, data,
      (orvella_u32) p->format.layout.size, 0);
  gst_video_frame_unmap (&frame);
  return checked (self, p, rc, 1);
}

/* Writes one buffer as one chunk, preceded by dropped frames when a video is late. It is called
   with lock held, both for queued buffers and for those whose turn has come, and does not take
   over the reference to buf. */
static GstFlowReturn
write_buffer (GstOrvellaSink * self, GstOrvellaSinkPad * p, GstBuffer * buf)
{
  GstMapInfo map;
  GstFlowReturn ret;
  unsigned int flags = 0;
  int rc;

  /* Comes before the missed frames too, so that they already fall after the trigger. */
  take_trigger (self);
  if (p->video) {
    ret = write_missed_frames (self, p, buf);
    if (ret != GST_FLOW_OK)
      return ret;
    /* Counted only after the gap is filled, as write_missed_frames uses the index of this very
       frame to find when it is due. */
    p->next_frame++;
  }
  if (p->format.raw)
    return write_raw_video (self, p, buf);
  if (!gst_buffer_map (buf, &map, GST_MAP_READ)) {
    GST_ELEMENT_ERROR (self, RESOURCE, FAILED, ("Could not read a buffer."),
        (NULL));
    return GST_FLOW_ERROR;
  }
  /* An empty buffer carries nothing to store and is passed over without an error. The upper limit
     is checked before the size is cast to 32 bits, which would silently cut it short. */
  if (map.size == 0 || map.size > G_MAXUINT32) {
    gst_buffer_unmap (buf, &map);
    if (map.size == 0)
      return GST_FLOW_OK;
    GST_ELEMENT_ERROR (self, STREAM, FORMAT,
        ("A buffer of %" G_GSIZE_FORMAT " bytes is too large for a chunk.",
            map.size), (NULL));
    return GST_FLOW_ERROR;
  }
  /* The flag is trusted only for formats that use delta frames; for the others each chunk is
     written as a key frame. */
  if (p->format.deltas && GST_BUFFER_FLAG_IS_SET (buf,
          GST_BUFFER_FLAG_DELTA_UNIT))
    flags = ORVELLA_FLAG_DELTA;
  rc = orvella_write (self->writer, p->stream, map.data, (orvella_u32) map.size,
      flags);
  gst_buffer_unmap (buf, &map);
  return checked (self, p, rc, 1);
}

/* the running time of a buffer; video by decoding order, which stays in
 * step with the frame period even where frames are reordered */
static GstClockTime
buffer_time (GstOrvellaSinkPad * p, GstBuffer * buf)
{
  GstClockTime ts = p->video ? GST_BUFFER_DTS_OR_PTS (buf) :
      GST_BUFFER_PTS (buf);

  /* Without a time or a time segment the buffer cannot be placed among the others, so it is given
     the value that makes nobody wait. */
  if (!GST_CLOCK_TIME_IS_VALID (ts) || p->segment.format != GST_FORMAT_TIME)
    return UNTIMED_FRONT;
  ts = gst_segment_to_running_time (&p->segment, GST_FORMAT_TIME, ts);
  /* The conversion gives GST_CLOCK_TIME_NONE for a timestamp outside the segment. Storing that in
     front would read as "nothing sent yet" and hold up the other pads, so it is replaced. */
  return GST_CLOCK_TIME_IS_VALID (ts) ? ts : UNTIMED_FRONT;
}

/* Puts front at the end of the buffer: 40 ms plus a duration of 40 ms gives 80 ms, so another pad
   may write up to 80 ms without waiting. With no duration it stays at the start, and later buffers
   of other pads wait for this pad's next one. */
static void
advance (GstOrvellaSinkPad * p, GstBuffer * buf, GstClockTime t)
{
  p->front = t;
  if (t != UNTIMED_FRONT && GST_BUFFER_DURATION_IS_VALID (buf))
    p->front = t + GST_BUFFER_DURATION (buf);
}

/* Keeps self->queued in step with the queue. A count left too high would hold up live pads for
   memory that is no longer in use. */
static void
drop_queue (GstOrvellaSink * self, GstOrvellaSinkPad * p)
{
  GstBuffer *buf;

  while ((buf = g_queue_pop_head (&p->queue))) {
    self->queued -= gst_buffer_get_size (buf);
    gst_buffer_unref (buf);
  }
}

/* the buffers that waited for the open, in running-time order */
static GstFlowReturn
write_queued (GstOrvellaSink * self)
{
  /* Repeatedly takes the earliest head among the queues, so each pad keeps its own order while the
     pads are merged by time. Lock stays held throughout, so no newly arrived buffer can be written
     in between. */
  GstFlowReturn ret = GST_FLOW_OK;

  for (;;) {
    GstOrvellaSinkPad *p, *next = NULL;
    GstClockTime t, next_t = 0;
    GstBuffer *buf;
    GList *l;

    FOR_EACH_PAD (self, p, l) {
      if (g_queue_is_empty (&p->queue))
        continue;
      t = buffer_time (p, g_queue_peek_head (&p->queue));
      /* On equal times the first pad in file order wins, which puts video before audio. Untimed
         heads compare as later than timed ones and go last. */
      if (!next || t < next_t) {
        next = p;
        next_t = t;
      }
    }
    if (!next)
      return ret;
    buf = g_queue_pop_head (&next->queue);
    self->queued -= gst_buffer_get_size (buf);
    /* After an error the loop goes on without writing, so that the queues and the byte count are
       still emptied and the references released. The first error is the one returned. */
    if (ret == GST_FLOW_OK)
      ret = write_buffer (self, next, buf);
    advance (next, buf, next_t);
    gst_buffer_unref (buf);
  }
}

/* Opens the file once, from whichever thread makes the last pad ready: one bringing a buffer or
   one bringing EOS. Called with lock held, it does nothing once an open has been tried. */
static GstFlowReturn
open_when_ready (GstOrvellaSink * self)
{
  GstOrvellaSinkPad *p;
  GList *l;
  GstFlowReturn ret;

  if (self->opened || !all_ready (self))
    return GST_FLOW_OK;
  if (open_file (self))
    ret = write_queued (self);
  else
    ret = GST_FLOW_ERROR;
  /* After a successful open the queues are already empty; this matters when the open failed and
     the buffers have nowhere to go. The broadcast then wakes the pads waiting in queue_buffer,
     whether the file opened or not. */
  FOR_EACH_PAD (self, p, l) drop_queue (self, p);
  g_cond_broadcast (&self->cond);
  return ret;
}

/* Asks with a latency query, whose answer says whether a live source feeds the pad. A query that
   nobody answers counts as not live, so such a pad waits with its first buffer. */
static gboolean
upstream_is_live (GstPad * pad)
{
  GstQuery *query = gst_query_new_latency ();
  gboolean live = FALSE;

  if (gst_pad_peer_query (pad, query))
    gst_query_parse_latency (query, &live, NULL, NULL);
  gst_query_unref (query);
  return live;
}

/* before the file opens: queued; a live pad goes on (held up only past
 * MAX_QUEUED), any other waits for the open, so that it cannot run ahead */
static GstFlowReturn
queue_buffer (GstOrvellaSink * self, GstOrvellaSinkPad * p, GstBuffer * buf)
{
  GstFlowReturn ret;

  self->queued += gst_buffer_get_size (buf);
  /* The queue takes over the reference, which is why the chain function does not release the
     buffer on this path. */
  g_queue_push_tail (&p->queue, buf);
  ret = open_when_ready (self);
  /* The byte limit is checked again after each wakeup. The wait has no timeout: it ends when the
     file opens, an open fails, the pad is flushed or the element stops. */
  while (ret == GST_FLOW_OK && !self->opened
      && (!p->live || self->queued > MAX_QUEUED)) {
    /* The buffer stays in the queue here; FLUSH_STOP or the element's reset releases it. */
    if (self->stopping || p->flushing)
      return GST_FLOW_FLUSHING;
    g_cond_wait (&self->cond, &self->lock);
  }
  /* Another pad's thread may have tried the open while this one slept, so its failure is passed on
     here. */
  if (ret == GST_FLOW_OK && self->failed)
    ret = GST_FLOW_ERROR;
  return ret;
}

/* Entry point for data. Before the open a buffer goes to the queue; afterwards it waits for its
   turn and is written in this same thread. The reference to buf is released on each path except
   the queued one, which hands it on. */
static GstFlowReturn
gst_orvella_sink_chain (GstPad * pad, GstObject * parent, GstBuffer * buf)
{
  GstOrvellaSink *self = GST_ORVELLA_SINK (parent);
  GstOrvellaSinkPad *p = GST_ORVELLA_SINK_PAD (pad);
  GstFlowReturn ret;
  GstClockTime t;

  if (!p->live_known) {
    /* asked once, outside the lock: the query goes upstream */
    p->live = upstream_is_live (pad);
    p->live_known = TRUE;
    GST_DEBUG_OBJECT (p, "fed %s", p->live ? "live" : "not live");
  }
  g_mutex_lock (&self->lock);
  if (!p->has_format) {
    /* The lock is released before the error is posted, since a bus handler may run in this thread
       and call back into the element. */
    g_mutex_unlock (&self->lock);
    GST_ELEMENT_ERROR (self, CORE, NEGOTIATION,
        ("%s received data before its caps.", GST_PAD_NAME (p)), (NULL));
    gst_buffer_unref (buf);
    return GST_FLOW_NOT_NEGOTIATED;
  }
  if (!self->opened) {
    ret = queue_buffer (self, p, buf);
    g_mutex_unlock (&self->lock);
    return ret;
  }
  /* The open waits for pads that are not at EOS, so this is a pad that had ended without caps by
     then and sends data later. */
  if (!p->in_file) {
    g_mutex_unlock (&self->lock);
    GST_ELEMENT_ERROR (self, STREAM, FAILED,
        ("%s received nothing before the file opened, so its stream is not "
            "in the file.", GST_PAD_NAME (p)),
        ("streams cannot be added to an open file"));
    gst_buffer_unref (buf);
    return GST_FLOW_ERROR;
  }
  t = buffer_time (p, buf);
  /* Published before the wait, so that pads waiting for this one see at once how far it has come.
     Without the broadcast they would sleep on until their timeout. */
  p->front = t;
  p->stalled = FALSE;
  g_cond_broadcast (&self->cond);
  ret = wait_turn (self, p, t);
  if (ret == GST_FLOW_OK)
    ret = write_buffer (self, p, buf);
  /* Done even when the write failed or was flushed, so that the other pads are not left waiting
     for a buffer that has been given up. */
  advance (p, buf, t);
  g_cond_broadcast (&self->cond);
  g_mutex_unlock (&self->lock);
  gst_buffer_unref (buf);
  return ret;
}

/* ---- events ------------------------------------------------------------- */

static gboolean
all_eos (GstOrvellaSink * self)
{
  GstOrvellaSinkPad *p;
  GList *l;

  FOR_EACH_PAD (self, p, l) {
    if (!p->eos)
      return FALSE;
  }
  return TRUE;
}

/* Caps are parsed into a local copy before the lock is taken, so a refusal leaves the pad's
   current format as it was. The text in why belongs to this function. */
static gboolean
set_caps (GstOrvellaSink * self, GstOrvellaSinkPad * p, GstCaps * caps)
{
  OrvellaStreamFormat format;
  gchar *why = NULL;
  gboolean ok = TRUE;

  GST_DEBUG_OBJECT (p, "caps %" GST_PTR_FORMAT, caps);
  if (!orvella_format_from_caps (caps, p->video, &format, &why)) {
    /* sticky caps come again with every push: one error is enough */
    g_mutex_lock (&self->lock);
    if (!p->refused)
      GST_ELEMENT_ERROR (self, STREAM, FORMAT, ("%s", why),
          ("caps %" GST_PTR_FORMAT, caps));
    p->refused = TRUE;
    g_mutex_unlock (&self->lock);
    g_free (why);
    return FALSE;
  }
  g_mutex_lock (&self->lock);
  /* Once the stream is in the file its header is settled, so equal caps are accepted and different
     ones refused. The stored format is not overwritten, as it may have been completed from the
     first buffer. */
  if (self->opened && p->in_file) {
    if (!orvella_format_same (&p->format, &format)) {
      GST_ELEMENT_ERROR (self, STREAM, FORMAT,
          ("The format of %s changed while the file was open; a stream of "
              "an AVI file keeps one format.", GST_PAD_NAME (p)),
          ("new caps %" GST_PTR_FORMAT, caps));
      ok = FALSE;
    }
  } else {
    p->format = format;
    p->has_format = TRUE;
    /* The open itself is not tried here, because a pad also needs a buffer or EOS before it counts
       as ready. */
    g_cond_broadcast (&self->cond);
  }
  g_mutex_unlock (&self->lock);
  return ok;
}

static void
take_tags (GstOrvellaSink * self, GstOrvellaSinkPad * p, GstEvent * event)
{
  GstTagList *tags;
  GstTagList **into;

  gst_event_parse_tag (event, &tags);
  g_mutex_lock (&self->lock);
  /* Global tags are collected for the whole element, stream tags for the pad they came on, where
     name_streams looks for a title. */
  into = gst_tag_list_get_scope (tags) == GST_TAG_SCOPE_GLOBAL ?
      &self->tags : &p->tags;
  /* The description is built from the tags at the open, so later ones have no place to go. */
  if (self->opened) {
    GST_DEBUG_OBJECT (p, "tags after the file opened, not stored: %"
        GST_PTR_FORMAT, tags);
  } else if (*into) {
    /* A later event replaces the same tags from an earlier one. The list was copied when first
       stored, so it can be changed without touching the event's. */
    gst_tag_list_insert (*into, tags, GST_TAG_MERGE_REPLACE);
  } else {
    *into = gst_tag_list_copy (tags);
  }
  g_mutex_unlock (&self->lock);
}

/* Runs after each pad's EOS, but does its work only when the last pad has ended. The result is
   TRUE even on failure, as the error has been posted on the bus. */
static gboolean
finish (GstOrvellaSink * self, GstEvent * eos)
{
  gboolean post = FALSE;

  g_mutex_lock (&self->lock);
  if (all_eos (self) && !self->finished) {
    open_when_ready (self);
    /* closed after a write error too: the file keeps what was written */
    post = close_file (self) && !self->failed;
    self->finished = TRUE;
  }
  g_mutex_unlock (&self->lock);
  /* Posted after the close and outside the lock, so an application that sees EOS finds the file
     complete and may call back into the element. The sequence number ties the message to the event
     that caused it. */
  if (post) {
    GstMessage *msg = gst_message_new_eos (GST_OBJECT (self));
    gst_message_set_seqnum (msg, gst_event_get_seqnum (eos));
    gst_element_post_message (GST_ELEMENT (self), msg);
  }
  return TRUE;
}

/* Handles the events itself and does not forward them, as a sink has no pad downstream. The event
   is released at the end, so what the handlers keep from it must be copied. */
static gboolean
gst_orvella_sink_event (GstPad * pad, GstObject * parent, GstEvent * event)
{
  GstOrvellaSink *self = GST_ORVELLA_SINK (parent);
  GstOrvellaSinkPad *p = GST_ORVELLA_SINK_PAD (pad);
  gboolean ret = TRUE;

  switch (GST_EVENT_TYPE (event)) {
    case GST_EVENT_CAPS:{
      GstCaps *caps;
      gst_event_parse_caps (event, &caps);
      ret = set_caps (self, p, caps);
      break;
    }
    case GST_EVENT_SEGMENT:
      g_mutex_lock (&self->lock);
      gst_event_copy_segment (event, &p->segment);
      g_mutex_unlock (&self->lock);
      break;
    case GST_EVENT_TAG:
      take_tags (self, p, event);
      break;
    case GST_EVENT_FLUSH_START:
      g_mutex_lock (&self->lock);
      /* Set with a broadcast because the pad's streaming thread may be asleep in queue_buffer or
         wait_turn. It must return before FLUSH_STOP, which is serialised with the data, can be
         handled. */
      p->flushing = TRUE;
      g_cond_broadcast (&self->cond);
      g_mutex_unlock (&self->lock);
      break;
    case GST_EVENT_FLUSH_STOP:
      g_mutex_lock (&self->lock);
      /* Clearing eos lets the pad send again after a seek. Buffers from before the flush that
         still waited for the open are dropped, together with their segment. */
      p->flushing = p->eos = FALSE;
      gst_segment_init (&p->segment, GST_FORMAT_TIME);
      drop_queue (self, p);
      g_mutex_unlock (&self->lock);
      break;
    case GST_EVENT_EOS:
      g_mutex_lock (&self->lock);
      GST_DEBUG_OBJECT (p, "EOS after %" G_GUINT64_FORMAT " chunks",
          p->chunks);
      /* Must be set before the open is tried, since all_ready counts a pad at EOS as ready. The
         broadcast that follows frees pads that were waiting for this one to catch up. */
      p->eos = TRUE;
      open_when_ready (self);
      g_cond_broadcast (&self->cond);
      g_mutex_unlock (&self->lock);
      ret = finish (self, event);
      break;
    default:
      break;
  }
  gst_event_unref (event);
  return ret;
}

/* ---- pads, properties and states ---------------------------------------- */

static gint
file_order (gconstpointer a, gconstpointer b)
{
  /* Video sorts first, then audio by number: audio_2, video, audio_0 becomes video, audio_0,
     audio_2. The numbers are unsigned, so they are compared instead of subtracted, as a difference
     could wrap. */
  const GstOrvellaSinkPad *x = a, *y = b;

  if (x->video != y->video)
    return x->video ? -1 : 1;
  return x->number < y->number ? -1 : x->number > y->number;
}

/* Creates a pad and puts it in its place in the file order. It returns NULL once the open has been
   tried, for a second video, for a taken audio number, or when no more streams fit. */
static GstPad *
gst_orvella_sink_request_new_pad (GstElement * element, GstPadTemplate * templ,
    const gchar * name, G_GNUC_UNUSED const GstCaps * caps)
{
  GstOrvellaSink *self = GST_ORVELLA_SINK (element);
  GstElementClass *klass = GST_ELEMENT_GET_CLASS (element);
  gboolean video = templ == gst_element_class_get_pad_template (klass, "video");
  GstOrvellaSinkPad *p;
  gchar *pad_name;
  guint number = 0;
  GList *l;

  g_mutex_lock (&self->lock);
  if (self->opened) {
    g_mutex_unlock (&self->lock);
    GST_WARNING_OBJECT (self, "the file is open: no stream can be added");
    return NULL;
  }
  if (video) {
    if (self->has_video) {
      g_mutex_unlock (&self->lock);
      GST_WARNING_OBJECT (self, "an AVI file holds one video stream");
      return NULL;
    }
    pad_name = g_strdup ("video");
  } else {
    /* One place is kept for video even when none has been requested, so audio can take at most
       ORVELLA_MAX_STREAMS - 1. */
    if (self->audio_pads + 1 >= ORVELLA_MAX_STREAMS) {
      g_mutex_unlock (&self->lock);
      GST_WARNING_OBJECT (self, "no more streams fit in the file");
      return NULL;
    }
    if (name && sscanf (name, "audio_%u", &number) == 1) {
      for (l = self->pads; l; l = l->next) {
        p = l->data;
        if (!p->video && p->number == number) {
          g_mutex_unlock (&self->lock);
          GST_WARNING_OBJECT (self, "%s is taken", name);
          return NULL;
        }
      }
    } else {
      number = self->next_number;
    }
    /* Keeps automatic numbers clear of chosen ones: after a request for audio_5, an unnamed
       request gets audio_6. */
    self->next_number = MAX (self->next_number, number + 1);
    pad_name = g_strdup_printf ("audio_%u", number);
  }
  p = g_object_new (GST_TYPE_ORVELLA_SINK_PAD, "name", pad_name,
      "direction", GST_PAD_SINK, "template", templ, NULL);
  g_free (pad_name);
  /* Both fields must be set before the sorted insertion below, since file_order reads them. */
  p->video = video;
  p->number = number;
  gst_pad_set_chain_function (GST_PAD (p), gst_orvella_sink_chain);
  gst_pad_set_event_function (GST_PAD (p), gst_orvella_sink_event);
  /* Lets the default accept-caps handling compare with the template only; finer limits are applied
     in set_caps, which can post a reason. */
  GST_PAD_SET_ACCEPT_TEMPLATE (p);
  if (video)
    self->has_video = TRUE;
  else
    self->audio_pads++;
  self->pads = g_list_insert_sorted (self->pads, p, file_order);
  g_mutex_unlock (&self->lock);
  /* Outside the lock, as adding a pad emits a signal whose handlers may call into the element. The
     element takes ownership of the pad here. */
  gst_element_add_pad (element, GST_PAD (p));
  return GST_PAD (p);
}

static void
gst_orvella_sink_release_pad (GstElement * element, GstPad * pad)
{
  GstOrvellaSink *self = GST_ORVELLA_SINK (element);

  g_mutex_lock (&self->lock);
  if (GST_ORVELLA_SINK_PAD (pad)->video)
    self->has_video = FALSE;
  else
    self->audio_pads--;
  /* Taken off the list before gst_element_remove_pad drops the element's reference, as the list
     holds none of its own. The broadcast makes waiting pads look again without it. */
  self->pads = g_list_remove (self->pads, pad);
  g_cond_broadcast (&self->cond);
  g_mutex_unlock (&self->lock);
  gst_element_remove_pad (element, pad);
}

static void
gst_orvella_sink_set_property (GObject * object, guint prop_id,
    const GValue * value, GParamSpec * pspec)
{
  GstOrvellaSink *self = GST_ORVELLA_SINK (object);

  /* Only the object lock is taken, so this does not wait for a write in progress. open_file copies
     the settings at the open, so a value set later does not change the file being written. */
  GST_OBJECT_LOCK (self);
  switch (prop_id) {
    case PROP_LOCATION:
      g_free (self->location);
      self->location = g_value_dup_string (value);
      break;
    case PROP_OPENDML:
      self->opendml = g_value_get_boolean (value);
      break;
    case PROP_DURABILITY:
      self->durability = g_value_get_enum (value);
      break;
    case PROP_QUEUE_SIZE:
      self->queue_size = g_value_get_uint64 (value);
      break;
    case PROP_QUEUE_POLICY:
      self->queue_policy = g_value_get_enum (value);
      break;
    case PROP_MAX_SIZE_BYTES:
      self->max_size_bytes = g_value_get_uint64 (value);
      break;
    case PROP_MAX_SIZE_TIME:
      self->max_size_time = g_value_get_uint64 (value);
      break;
    case PROP_PREROLL_TIME:
      self->preroll_time = g_value_get_uint64 (value);
      break;
    case PROP_PREROLL_MAX_BYTES:
      self->preroll_max_bytes = g_value_get_uint64 (value);
      break;
    case PROP_STREAM_NAMES:
      g_free (self->stream_names);
      self->stream_names = g_value_dup_string (value);
      break;
    case PROP_FRAMEMD5:
      g_free (self->framemd5);
      self->framemd5 = g_value_dup_string (value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
  GST_OBJECT_UNLOCK (self);
}

static void
gst_orvella_sink_get_property (GObject * object, guint prop_id, GValue * value,
    GParamSpec * pspec)
{
  GstOrvellaSink *self = GST_ORVELLA_SINK (object);

  /* g_value_set_string copies, so the strings cannot be freed by another thread while they are
     being read. */
  GST_OBJECT_LOCK (self);
  switch (prop_id) {
    case PROP_LOCATION:
      g_value_set_string (value, self->location);
      break;
    case PROP_OPENDML:
      g_value_set_boolean (value, self->opendml);
      break;
    case PROP_DURABILITY:
      g_value_set_enum (value, self->durability);
      break;
    case PROP_QUEUE_SIZE:
      g_value_set_uint64 (value, self->queue_size);
      break;
    case PROP_QUEUE_POLICY:
      g_value_set_enum (value, self->queue_policy);
      break;
    case PROP_MAX_SIZE_BYTES:
      g_value_set_uint64 (value, self->max_size_bytes);
      break;
    case PROP_MAX_SIZE_TIME:
      g_value_set_uint64 (value, self->max_size_time);
      break;
    case PROP_PREROLL_TIME:
      g_value_set_uint64 (value, self->preroll_time);
      break;
    case PROP_PREROLL_MAX_BYTES:
      g_value_set_uint64 (value, self->preroll_max_bytes);
      break;
    case PROP_STREAM_NAMES:
      g_value_set_string (value, self->stream_names);
      break;
    case PROP_FRAMEMD5:
      g_value_set_string (value, self->framemd5);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
  GST_OBJECT_UNLOCK (self);
}

/* Prepares for a new run with lock held. It leaves the writer, the properties and the scratch
   buffer alone: close_file deals with the writer, and the others outlive a run. */
static void
reset (GstOrvellaSink * self)
{
  GstOrvellaSinkPad *p;
  GList *l;

  FOR_EACH_PAD (self, p, l) pad_reset (p);
  gst_clear_tag_list (&self->tags);
  self->opened = self->finished = self->failed = self->stopping = FALSE;
  self->live = FALSE;
  self->queued = 0;
  self->warned = 0;
  g_atomic_int_set (&self->trigger_requested, 0);
}

static GstStateChangeReturn
gst_orvella_sink_change_state (GstElement * element, GstStateChange transition)
{
  GstOrvellaSink *self = GST_ORVELLA_SINK (element);
  GstStateChangeReturn ret;
  gboolean has_location;

  switch (transition) {
    case GST_STATE_CHANGE_READY_TO_PAUSED:
      GST_OBJECT_LOCK (self);
      /* Checked before any data flows, so that a missing name fails the state change and not the
         first buffer. */
      has_location = self->location && self->location[0];
      GST_OBJECT_UNLOCK (self);
      if (!has_location) {
        GST_ELEMENT_ERROR (self, RESOURCE, NOT_FOUND,
            ("No file name given: set the location property."), (NULL));
        return GST_STATE_CHANGE_FAILURE;
      }
      g_mutex_lock (&self->lock);
      reset (self);
      g_mutex_unlock (&self->lock);
      break;
    case GST_STATE_CHANGE_PAUSED_TO_READY:
      /* wakes waiting pads, so that their streaming threads can stop */
      g_mutex_lock (&self->lock);
      /* Has to come before the parent's state change, which deactivates the pads and waits for
         their streaming threads. A thread still asleep on cond would block it for good. */
      self->stopping = TRUE;
      g_cond_broadcast (&self->cond);
      g_mutex_unlock (&self->lock);
      break;
    default:
      break;
  }
  ret = GST_ELEMENT_CLASS (parent_class)->change_state (element, transition);
  /* By now the pads are inactive and no chain function runs, so the file can be closed. After an
     EOS there is no writer left and close_file does nothing. The reset also releases buffers that
     were still queued. */
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
    g_mutex_lock (&self->lock);
    close_file (self);
    reset (self);
    g_mutex_unlock (&self->lock);
  }
  return ret;
}

static void
gst_orvella_sink_finalize (GObject * object)
{
  GstOrvellaSink *self = GST_ORVELLA_SINK (object);

  /* Releases a writer that is still there without completing its file; the usual close happens on
     the way from PAUSED to READY. */
  if (self->writer)
    orvella_writer_release (self->writer);
  gst_clear_tag_list (&self->tags);
  /* Frees the list nodes alone, as the pads belong to the element and are released by the parent
     class. */
  g_list_free (self->pads);
  g_free (self->scratch);
  g_free (self->location);
  g_free (self->stream_names);
  g_free (self->framemd5);
  g_mutex_clear (&self->lock);
  g_cond_clear (&self->cond);
  G_OBJECT_CLASS (parent_class)->finalize (object);
}

static void
gst_orvella_sink_class_init (GstOrvellaSinkClass * klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);
  /* Tells applications that changes take effect in READY or below, which fits the way open_file
     reads the properties at the open. */
  GParamFlags flags = G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
      GST_PARAM_MUTABLE_READY;

  gobject_class->set_property = gst_orvella_sink_set_property;
  gobject_class->get_property = gst_orvella_sink_get_property;
  gobject_class->finalize = gst_orvella_sink_finalize;

  g_object_class_install_property (gobject_class, PROP_LOCATION,
      g_param_spec_string ("location", "File location",
          "The AVI file to write (created or truncated when the first "
          "buffers arrive; UTF-8)", DEFAULT_LOCATION, flags));
  g_object_class_install_property (gobject_class, PROP_OPENDML,
      g_param_spec_boolean ("opendml", "OpenDML",
          "Write an OpenDML file, which grows past 2 GiB; false for an "
          "AVI 1.0 file, which ends near 2 GiB", DEFAULT_OPENDML, flags));
  g_object_class_install_property (gobject_class, PROP_DURABILITY,
      g_param_spec_enum ("durability", "Durability",
          "What a written buffer survives", GST_TYPE_ORVELLA_DURABILITY,
          DEFAULT_DURABILITY, flags));
  g_object_class_install_property (gobject_class, PROP_STREAM_NAMES,
      g_param_spec_string ("stream-names", "Stream names",
          "Names of the file's streams (\"strn\"), comma-separated in file "
          "order: the video, when there is one, then the audio pads by "
          "number; a name left empty takes the stream's title tag, if any",
          DEFAULT_STREAM_NAMES, flags));
  g_object_class_install_property (gobject_class, PROP_FRAMEMD5,
      g_param_spec_string ("framemd5", "Frame checksums",
          "A file written beside the capture with the frame checksums of "
          "ffmpeg -i FILE -map 0 -c copy -f framemd5, computed while "
          "writing; unset for none", NULL, flags));

  g_object_class_install_property (gobject_class, PROP_MAX_SIZE_BYTES,
      g_param_spec_uint64 ("max-size-bytes", "Max part size",
          "Write the recording in parts of at most this many bytes, each "
          "from a key frame (0: no size limit); location then holds a %d "
          "for the part's number", 0, G_MAXUINT64, 0, flags));
  g_object_class_install_property (gobject_class, PROP_MAX_SIZE_TIME,
      g_param_spec_uint64 ("max-size-time", "Max part duration",
          "Write the recording in parts of this much media time (ns), each "
          "from the first key frame past it (0: no time limit); location "
          "then holds a %d", 0, G_MAXUINT64, 0, flags));
  g_object_class_install_property (gobject_class, PROP_PREROLL_TIME,
      g_param_spec_uint64 ("preroll-time", "Pre-roll",
          "Keep this much media time (ns) in memory and write nothing until "
          "the trigger signal; the file then begins at the newest key frame "
          "at least this far back (0: off)", 0, G_MAXUINT64, 0, flags));
  g_object_class_install_property (gobject_class, PROP_PREROLL_MAX_BYTES,
      g_param_spec_uint64 ("preroll-max-bytes", "Pre-roll memory",
          "The most memory the pre-roll keeps (0: 64 MiB)", 0, G_MAXUINT64, 0,
          flags));
  /* An action signal, so applications emit it by name to end the pre-roll wait. Its handler only
     sets a flag, which write_buffer acts on. */
  orvella_sink_signals[SIGNAL_TRIGGER] = g_signal_new_class_handler ("trigger",
      G_TYPE_FROM_CLASS (klass), G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION,
      G_CALLBACK (gst_orvella_sink_trigger), NULL, NULL, NULL, G_TYPE_NONE, 0);

  g_object_class_install_property (gobject_class, PROP_QUEUE_SIZE,
      g_param_spec_uint64 ("queue-size", "Queue size",
          "Bytes of queue between the streaming threads and a thread of the "
          "writer that does the file's work, so that no pad waits for the "
          "disk (0: none; else 4096 or more)", 0, G_MAXUINT64,
          DEFAULT_QUEUE_SIZE, flags));
  g_object_class_install_property (gobject_class, PROP_QUEUE_POLICY,
      g_param_spec_enum ("queue-policy", "Queue policy",
          "What a full queue does", GST_TYPE_ORVELLA_QUEUE_POLICY,
          DEFAULT_QUEUE_POLICY, flags));

  /* Naming the pad type in the template makes it visible to introspection; request_new_pad creates
     pads of that same type. */
  gst_element_class_add_static_pad_template_with_gtype (element_class,
      &video_template, GST_TYPE_ORVELLA_SINK_PAD);
  gst_element_class_add_static_pad_template_with_gtype (element_class,
      &audio_template, GST_TYPE_ORVELLA_SINK_PAD);
  gst_element_class_set_static_metadata (element_class,
      "Orvella AVI capture sink", "Sink/File",
      "Writes video and audio to an AVI 1.0 or OpenDML capture file, "
      "every buffer safe from a killed pipeline (avirecover repairs what "
      "was not closed); tags become INFO tags",
      "Orvella developers");

  element_class->change_state = GST_DEBUG_FUNCPTR
      (gst_orvella_sink_change_state);
  element_class->request_new_pad = GST_DEBUG_FUNCPTR
      (gst_orvella_sink_request_new_pad);
  element_class->release_pad = GST_DEBUG_FUNCPTR
      (gst_orvella_sink_release_pad);

  /* Marks types reachable only through this element as part of its interface, so that the plugin
     documentation includes them. */
  gst_type_mark_as_plugin_api (GST_TYPE_ORVELLA_SINK_PAD, 0);
  gst_type_mark_as_plugin_api (GST_TYPE_ORVELLA_DURABILITY, 0);
  gst_type_mark_as_plugin_api (GST_TYPE_ORVELLA_QUEUE_POLICY, 0);
}

static void
gst_orvella_sink_init (GstOrvellaSink * self)
{
  /* The split, pre-roll and framemd5 fields need no line here: GObject zeroes the instance, which
     matches their declared defaults of 0 and NULL. */
  self->location = g_strdup (DEFAULT_LOCATION);
  self->opendml = DEFAULT_OPENDML;
  self->durability = DEFAULT_DURABILITY;
  self->queue_size = DEFAULT_QUEUE_SIZE;
  self->queue_policy = DEFAULT_QUEUE_POLICY;
  self->stream_names = g_strdup (DEFAULT_STREAM_NAMES);
  g_mutex_init (&self->lock);
  g_cond_init (&self->cond);
  /* A bin waits for an EOS message from each element flagged as a sink before it posts its own, so
     finish has to post one. */
  GST_OBJECT_FLAG_SET (self, GST_ELEMENT_FLAG_SINK);
}
