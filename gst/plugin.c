/*
 * Registers the orvellasink element when GStreamer loads the plugin.
 */
#include <gst/gst.h>

#include "orvellasink.h"

#ifndef PACKAGE
/* GST_PLUGIN_DEFINE uses PACKAGE, so a build that sets none needs this. */
#define PACKAGE "orvella"
#endif

static gboolean
plugin_init (GstPlugin * plugin)
{
  return GST_ELEMENT_REGISTER (orvellasink, plugin);
}

GST_PLUGIN_DEFINE (GST_VERSION_MAJOR, GST_VERSION_MINOR, orvella,
    "Crash-safe AVI 1.0 and OpenDML capture files",
    plugin_init, ORVELLA_GST_VERSION, "MIT/X11", "Orvella",
    "Unknown package origin")
