/*
 * Copies a tag list into a description's INFO entries, the table's tags first and the date last.
 * Each value goes through one helper that frees it and keeps the first failure, so a refused tag
 * does not stop later ones. Absent tags are skipped.
 */
#include "orvellatags.h"

static const struct {
  const gchar *gst;
  const gchar *info;
} tag_map[] = {
  {GST_TAG_TITLE, "INAM"},
  {GST_TAG_ARTIST, "IART"},
  {GST_TAG_COMMENT, "ICMT"},
  {GST_TAG_DESCRIPTION, "ISBJ"},
  {GST_TAG_COPYRIGHT, "ICOP"},
  {GST_TAG_GENRE, "IGNR"},
  {GST_TAG_KEYWORDS, "IKEY"},
  {GST_TAG_ALBUM, "IPRD"},
  {GST_TAG_LANGUAGE_CODE, "ILNG"},
  {GST_TAG_ENCODED_BY, "ITCH"},
  {GST_TAG_APPLICATION_NAME, "ISFT"},
};

/* ICRD holds a day, YYYY-MM-DD */
static gchar *
creation_date (const GstTagList * tags)
{
  GstDateTime *dt = NULL;
  GDate *date = NULL;
  gchar *text = NULL;

  if (gst_tag_list_get_date_time (tags, GST_TAG_DATE_TIME, &dt)) {
    /* A date-time may hold only a year or a month; text then stays null and GST_TAG_DATE is tried. */
    if (gst_date_time_has_day (dt))
      text = g_strdup_printf ("%04d-%02d-%02d", gst_date_time_get_year (dt),
          gst_date_time_get_month (dt), gst_date_time_get_day (dt));
    gst_date_time_unref (dt);
  }
  if (!text && gst_tag_list_get_date (tags, GST_TAG_DATE, &date)) {
    if (g_date_valid (date))
      text = g_strdup_printf ("%04d-%02d-%02d", g_date_get_year (date),
          g_date_get_month (date), g_date_get_day (date));
    g_date_free (date);
  }
  return text;
}

static void
add (orvella_desc * desc, const gchar * info, gchar * text, const gchar * gst,
    int *first, const gchar ** refused)
{
  int rc;

  /* A null text must stop here: orvella_desc_add_info would stamp ICRD with the date of open. */
  if (!text)
    return;
  rc = orvella_desc_add_info (desc, info, text);
  g_free (text);
  if (rc != ORVELLA_OK && *first == ORVELLA_OK) {
    *first = rc;
    *refused = gst;
  }
}

int
orvella_tags_add_info (const GstTagList * tags, orvella_desc * desc,
    const gchar ** refused)
{
  int first = ORVELLA_OK;
  guint i;

  *refused = NULL;
  for (i = 0; i < G_N_ELEMENTS (tag_map); i++) {
    gchar *text = NULL;
    if (gst_tag_list_get_string (tags, tag_map[i].gst, &text))
      add (desc, tag_map[i].info, text, tag_map[i].gst, &first, refused);
  }
  /* A refused date is reported as GST_TAG_DATE even when it came from GST_TAG_DATE_TIME. */
  add (desc, "ICRD", creation_date (tags), GST_TAG_DATE, &first, refused);
  return first;
}
