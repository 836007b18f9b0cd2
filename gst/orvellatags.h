/* GStreamer tags to the file's INFO tags. */
#ifndef ORVELLA_TAGS_H
#define ORVELLA_TAGS_H

#include <gst/gst.h>

#include "orvella_c.h"

G_BEGIN_DECLS

/* Adds every tag of tags that INFO has a place for to desc. Returns
 * ORVELLA_OK, or the status of the first tag refused with its GStreamer
 * name in *refused; the others are still added. */
int orvella_tags_add_info (const GstTagList * tags, orvella_desc * desc,
    const gchar ** refused);

G_END_DECLS

#endif
