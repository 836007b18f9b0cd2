/* orvellasink in parts and with pre-roll, as an application drives it:
 * gst_parts split|preroll LOCATION. 125 raw frames at 25 per second with
 * 48 kHz stereo; split: max-size-time 1 s; preroll: preroll-time 2 s and
 * the trigger signal emitted as frame 100 leaves the source. Prints one
 * line per part message: "part ID FIRST_FRAME LOCATION". */
#include <gst/gst.h>
#include <stdio.h>
#include <string.h>

/* Builds a pipeline from test sources into orvellasink and reads its bus until end of stream, an
   error or a timeout, printing the parts as they are announced. In preroll mode a probe on the
   video source counts buffers and fires the trigger through the shared sink pointer, so that
   pointer must be set before the pipeline starts. */
static GstElement *sink;
static guint frames;

static GstPadProbeReturn
count_frame (GstPad * pad, GstPadProbeInfo * info, gpointer user)
{
  (void) pad;
  (void) info;
  (void) user;
  /* The old value is compared, so the signal goes out with the 101st buffer, which is frame 100
     counted from 0. */
  if (frames++ == 100)
    g_signal_emit_by_name (sink, "trigger");
  return GST_PAD_PROBE_OK;
}

int
main (int argc, char **argv)
{
  GstElement *pipeline, *video;
  GstBus *bus;
  GstMessage *msg;
  GError *error = NULL;
  gchar *text;
  gboolean preroll, ok = FALSE;

  gst_init (&argc, &argv);
  if (argc != 3)
    return 2;
  /* Any other word selects the split mode. */
  preroll = strcmp (argv[1], "preroll") == 0;
  /* Both sources last 5 seconds: 125 frames at 25 per second, and 125 buffers of 1920 samples,
     240000 in all, at 48000 per second. */
  text = g_strdup_printf ("videotestsrc name=v num-buffers=125 ! "
      "video/x-raw,format=YUY2,width=64,height=48,framerate=25/1 ! "
      "orvellasink name=s location=%s %s "
      "audiotestsrc num-buffers=125 samplesperbuffer=1920 ! "
      "audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved ! s.audio_0",
      argv[2], preroll ? "preroll-time=2000000000" : "max-size-time=1000000000");
  pipeline = gst_parse_launch (text, &error);
  g_free (text);
  if (!pipeline) {
    fprintf (stderr, "%s\n", error->message);
    return 1;
  }
  sink = gst_bin_get_by_name (GST_BIN (pipeline), "s");
  video = gst_bin_get_by_name (GST_BIN (pipeline), "v");
  if (preroll) {
    GstPad *pad = gst_element_get_static_pad (video, "src");
    gst_pad_add_probe (pad, GST_PAD_PROBE_TYPE_BUFFER, count_frame, NULL, NULL);
    gst_object_unref (pad);
  }
  bus = gst_element_get_bus (pipeline);
  gst_element_set_state (pipeline, GST_STATE_PLAYING);
  for (;;) {
    /* The 60 seconds start again with each message; if none comes, the loop ends with ok still
       FALSE. */
    msg = gst_bus_timed_pop (bus, 60 * GST_SECOND);
    if (!msg)
      break;
    if (GST_MESSAGE_TYPE (msg) == GST_MESSAGE_ELEMENT &&
        gst_message_has_name (msg, "orvellasink-fragment-opened")) {
      const GstStructure *s = gst_message_get_structure (msg);
      guint id = 0;
      guint64 first = 0;
      gst_structure_get_uint (s, "fragment-id", &id);
      gst_structure_get_uint64 (s, "first-frame", &first);
      printf ("part %u %" G_GUINT64_FORMAT " %s\n", id, first,
          gst_structure_get_string (s, "location"));
    }
    if (GST_MESSAGE_TYPE (msg) == GST_MESSAGE_ERROR) {
      gst_message_parse_error (msg, &error, &text);
      fprintf (stderr, "%s (%s)\n", error->message, text);
      gst_message_unref (msg);
      break;
    }
    if (GST_MESSAGE_TYPE (msg) == GST_MESSAGE_EOS) {
      ok = TRUE;
      gst_message_unref (msg);
      break;
    }
    gst_message_unref (msg);
  }
  /* Elements must be in the NULL state before their last reference goes. This also stops the
     streaming, so the probe no longer uses sink when it is released. */
  gst_element_set_state (pipeline, GST_STATE_NULL);
  gst_object_unref (bus);
  gst_object_unref (video);
  gst_object_unref (sink);
  gst_object_unref (pipeline);
  return ok ? 0 : 1;
}
