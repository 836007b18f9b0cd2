/* orvellasink: writes a pipeline's video and audio to an AVI 1.0 or
 * OpenDML capture file that a killed pipeline leaves recoverable. */
#ifndef GST_ORVELLA_SINK_H
#define GST_ORVELLA_SINK_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_ORVELLA_SINK (gst_orvella_sink_get_type ())
G_DECLARE_FINAL_TYPE (GstOrvellaSink, gst_orvella_sink, GST, ORVELLA_SINK,
    GstElement)

#define GST_TYPE_ORVELLA_SINK_PAD (gst_orvella_sink_pad_get_type ())
G_DECLARE_FINAL_TYPE (GstOrvellaSinkPad, gst_orvella_sink_pad, GST,
    ORVELLA_SINK_PAD, GstPad)

#define GST_TYPE_ORVELLA_DURABILITY (gst_orvella_durability_get_type ())
GType gst_orvella_durability_get_type (void);

GST_ELEMENT_REGISTER_DECLARE (orvellasink);

G_END_DECLS

#endif
