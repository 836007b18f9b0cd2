/*
 * Fixed caps become a description of one AVI stream: a frame format for video, or a little-endian
 * WAVE header built byte by byte for audio. orvella_format_from_caps comes first, because the
 * other functions read the fields it fills in. Compressed audio caps lack a bit rate, so
 * orvella_format_take_first_buffer reads it from the first frame's header and patches the WAVE
 * bytes. It has to run before orvella_format_describe hands those bytes to the library, together
 * with the value from orvella_format_chunk_rate. orvella_format_same compares two results and
 * passes over the fields that the first frame fills in.
 */
#include "orvellaformat.h"

#include <string.h>

#include <gst/audio/audio.h>

#define WAVE_FORMAT_PCM 0x0001
#define WAVE_FORMAT_ALAW 0x0006
#define WAVE_FORMAT_MULAW 0x0007
#define WAVE_FORMAT_MPEGLAYER3 0x0055
#define WAVE_FORMAT_DOLBY_AC3 0x2000
#define WAVE_FORMAT_EXTENSIBLE 0xFFFE
#define AC3_FRAME_SAMPLES 1536
/* the maximum AC-3 frame, as other writers give nBlockAlign */
#define AC3_BLOCK_ALIGN 3840
/* the encoder delay of LAME, the usual value of nCodecDelay */
#define MP3_CODEC_DELAY 1393
/* when neither caps nor a first buffer tell: 50 chunks a second */
#define DEFAULT_AUDIO_CHUNK_RATE 50000

/* Storing single bytes gives RIFF's little-endian order on any host. Bits of v above the low 16
   are dropped. */
static void
put16 (guint8 * p, guint v)
{
  p[0] = v & 0xff;
  p[1] = (v >> 8) & 0xff;
}

static void
put32 (guint8 * p, guint32 v)
{
  put16 (p, v & 0xffff);
  put16 (p + 2, v >> 16);
}

/* Needs f->channels and f->rate set beforehand. It clears the whole array, so extension bytes from
   offset 18 on must be written after this call. An extra of 22 gives a wave_size of 40, and 12
   gives 30. */
static void
put_wave (OrvellaStreamFormat * f, guint tag, guint32 avg_bytes,
    guint block_align, guint bits, guint extra)
{
  memset (f->wave, 0, sizeof (f->wave));
  put16 (f->wave, tag);
  put16 (f->wave + 2, f->channels);
  put32 (f->wave + 4, f->rate);
  put32 (f->wave + 8, avg_bytes);
  put16 (f->wave + 12, block_align);
  put16 (f->wave + 14, bits);
  put16 (f->wave + 16, extra);
  f->wave_size = 18 + extra;
}

/* WAVEFORMATEXTENSIBLE speaker bits, which must come in ascending order */
static guint32
wave_speaker (GstAudioChannelPosition pos)
{
  switch (pos) {
    case GST_AUDIO_CHANNEL_POSITION_MONO:
    case GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER:
      return 0x4;
    case GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT:
      return 0x1;
    case GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT:
      return 0x2;
    case GST_AUDIO_CHANNEL_POSITION_LFE1:
      return 0x8;
    case GST_AUDIO_CHANNEL_POSITION_REAR_LEFT:
      return 0x10;
    case GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT:
      return 0x20;
    case GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER:
      return 0x40;
    case GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER:
      return 0x80;
    case GST_AUDIO_CHANNEL_POSITION_REAR_CENTER:
      return 0x100;
    case GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT:
      return 0x200;
    case GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT:
      return 0x400;
    case GST_AUDIO_CHANNEL_POSITION_TOP_CENTER:
      return 0x800;
    case GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_LEFT:
      return 0x1000;
    case GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_CENTER:
      return 0x2000;
    case GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_RIGHT:
      return 0x4000;
    case GST_AUDIO_CHANNEL_POSITION_TOP_REAR_LEFT:
      return 0x8000;
    case GST_AUDIO_CHANNEL_POSITION_TOP_REAR_CENTER:
      return 0x10000;
    case GST_AUDIO_CHANNEL_POSITION_TOP_REAR_RIGHT:
      return 0x20000;
    default:
      /* Zero is no speaker bit; channel_mask takes it as a layout that cannot be expressed. */
      return 0;
  }
}

/* Builds the speaker mask. Nothing here reorders samples, so the channels must already come in
   WAVE order. Front left, front right, centre, LFE, rear left, rear right give 1, 2, 4, 8, 0x10,
   0x20 and the mask 0x3f; with the centre after the rear pair, 4 follows 0x20 and the layout is
   refused. */
static gboolean
channel_mask (const GstAudioInfo * info, guint32 * mask, gchar ** why)
{
  guint32 last = 0;
  gint i;

  *mask = 0;
  /* Unpositioned channels are accepted with mask 0, which assigns no speakers. */
  if (GST_AUDIO_INFO_IS_UNPOSITIONED (info))
    return TRUE;
  for (i = 0; i < GST_AUDIO_INFO_CHANNELS (info); i++) {
    guint32 bit = wave_speaker (GST_AUDIO_INFO_POSITION (info, i));
    /* Testing for less or equal also refuses a position that occurs twice. */
    if (bit == 0 || bit <= last) {
      *why = g_strdup_printf ("The channel layout of %d channels has no "
          "WAVE speaker order; give audio/x-raw caps with a standard "
          "layout or channel-mask=(bitmask)0 (audioconvert converts).",
          GST_AUDIO_INFO_CHANNELS (info));
      return FALSE;
    }
    *mask |= bit;
    last = bit;
  }
  return TRUE;
}

static gboolean
raw_audio (OrvellaStreamFormat * f, const GstCaps * caps, gchar ** why)
{
  GstAudioInfo info;
  guint bits;
  guint32 mask;
  static const guint8 pcm_guid[16] = { 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71
  };

  if (!gst_audio_info_from_caps (&info, caps)) {
    *why = g_strdup ("The raw audio caps are incomplete.");
    return FALSE;
  }
  /* The width is the container size and the depth the bits in use: 24-bit samples in 32-bit words
     give 32 here and 24 in the extension below. */
  bits = GST_AUDIO_INFO_WIDTH (&info);
  f->rate = GST_AUDIO_INFO_RATE (&info);
  f->channels = GST_AUDIO_INFO_CHANNELS (&info);
  f->bpf = GST_AUDIO_INFO_BPF (&info);
  /* Mono and stereo up to 16 bits take the short header and return before channel_mask, so their
     layout is not checked. */
  f->plain_pcm = f->channels <= 2 && bits <= 16;
  if (f->plain_pcm) {
    put_wave (f, WAVE_FORMAT_PCM, f->rate * f->bpf, f->bpf, bits, 0);
    return TRUE;
  }
  if (!channel_mask (&info, &mask, why))
    return FALSE;
  /* The 22 extension bytes are 2 for the valid bits, 4 for the speaker mask and 16 for the GUID. */
  put_wave (f, WAVE_FORMAT_EXTENSIBLE, f->rate * f->bpf, f->bpf, bits, 22);
  put16 (f->wave + 18, GST_AUDIO_INFO_DEPTH (&info));
  put32 (f->wave + 20, mask);
  memcpy (f->wave + 24, pcm_guid, sizeof (pcm_guid));
  return TRUE;
}

static gboolean
audio_from_caps (OrvellaStreamFormat * f, const GstCaps * caps, gchar ** why)
{
  const GstStructure *s = gst_caps_get_structure (caps, 0);
  const gchar *name = gst_structure_get_name (s);

  /* Raw audio branches off before the rate and channels are read, since gst_audio_info_from_caps
     parses both itself. */
  if (g_str_equal (name, "audio/x-raw"))
    return raw_audio (f, caps, why);
  if (!gst_structure_get_int (s, "rate", &f->rate)
      || !gst_structure_get_int (s, "channels", &f->channels)
      || f->rate <= 0 || f->channels <= 0) {
    *why = g_strdup_printf ("The %s caps need a rate and channels.", name);
    return FALSE;
  }
  if (g_str_equal (name, "audio/x-alaw") || g_str_equal (name, "audio/x-mulaw")) {
    /* A-law and mu-law take one byte per sample, so a sample frame has as many bytes as channels.
       orvella_format_chunk_rate divides by this. */
    f->bpf = f->channels;
    put_wave (f, g_str_equal (name, "audio/x-alaw") ? WAVE_FORMAT_ALAW :
        WAVE_FORMAT_MULAW, f->rate * f->channels, f->channels, 8, 0);
  } else if (g_str_equal (name, "audio/mpeg")) {
    gint version = 1;
    /* A missing field leaves version at 1, so such caps count as MPEG-1 with 1152 samples a frame. */
    gst_structure_get_int (s, "mpegaudioversion", &version);
    f->frame_samples = version == 1 ? 1152 : 576;
    /* the bit rate comes with the first frame */
    put_wave (f, WAVE_FORMAT_MPEGLAYER3, 0, f->frame_samples, 0, 12);
    put16 (f->wave + 18, 1);    /* MPEGLAYER3_ID_MPEG */
    put32 (f->wave + 20, 2);    /* MPEGLAYER3_FLAG_PADDING_OFF */
    /* Offset 24, the block size, stays 0 until the first frame gives the bit rate. */
    put16 (f->wave + 26, 1);    /* frames per block */
    put16 (f->wave + 28, MP3_CODEC_DELAY);
  } else if (g_str_equal (name, "audio/x-ac3")) {
    f->frame_samples = AC3_FRAME_SAMPLES;
    put_wave (f, WAVE_FORMAT_DOLBY_AC3, 0, AC3_BLOCK_ALIGN, 0, 0);
  } else {
    *why = g_strdup_printf ("Audio of type %s cannot be stored.", name);
    return FALSE;
  }
  return TRUE;
}

static guint
gcd (guint64 a, guint64 b)
{
  while (b) {
    guint64 t = a % b;
    a = b;
    b = t;
  }
  return (guint) a;
}

/* Reads width, height and dv, so video_from_caps calls it last. */
static void
video_properties (OrvellaStreamFormat * f, const GstStructure * s)
{
  const gchar *mode = gst_structure_get_string (s, "interlace-mode");
  const gchar *order = gst_structure_get_string (s, "field-order");
  gboolean interlaced = mode && (g_str_equal (mode, "interleaved")
      || g_str_equal (mode, "mixed"));
  gint par_n = 1, par_d = 1;

  /* For interlaced video with an unknown order, other than DV, the function returns early:
     has_vprp stays 0 from the initial memset, and the pixel aspect is not stored either. */
  f->field_order = ORVELLA_FIELDS_PROGRESSIVE;
  if (interlaced && order && g_str_equal (order, "top-field-first"))
    f->field_order = ORVELLA_FIELDS_TOP_FIRST;
  else if (interlaced && order && g_str_equal (order, "bottom-field-first"))
    f->field_order = ORVELLA_FIELDS_BOTTOM_FIRST;
  else if (interlaced && f->dv)
    f->field_order = ORVELLA_FIELDS_BOTTOM_FIRST;     /* both DV systems */
  else if (interlaced)
    return;                     /* an order the file would state wrongly */
  gst_structure_get_fraction (s, "pixel-aspect-ratio", &par_n, &par_d);
  if (par_n > 0 && par_d > 0 && par_n != par_d) {
    /* The picture aspect is the frame size scaled by the pixel aspect, in lowest terms: 720x480
       with 8:9 pixels gives 5760:4320, divided by 1440 is 4:3. Square pixels leave both values 0. */
    guint64 x = (guint64) f->width * par_n, y = (guint64) f->height * par_d;
    guint g = gcd (x, y);
    f->aspect_x = (guint) (x / g);
    f->aspect_y = (guint) (y / g);
  }
  f->has_vprp = f->field_order != ORVELLA_FIELDS_PROGRESSIVE || f->aspect_x;
}

static gboolean
video_from_caps (OrvellaStreamFormat * f, const GstCaps * caps, gchar ** why)
{
  const GstStructure *s = gst_caps_get_structure (caps, 0);
  const gchar *name = gst_structure_get_name (s);

  if (!gst_structure_get_int (s, "width", &f->width)
      || !gst_structure_get_int (s, "height", &f->height)
      || f->width <= 0 || f->height <= 0) {
    *why = g_strdup_printf ("The %s caps need a width and a height.", name);
    return FALSE;
  }
  /* This also refuses 0/1, which GStreamer caps use for a variable frame rate. */
  if (!gst_structure_get_fraction (s, "framerate", &f->rate_num, &f->rate_den)
      || f->rate_num <= 0 || f->rate_den <= 0) {
    *why = g_strdup ("The video has no fixed frame rate, and an AVI file has "
        "one: give the caps a framerate (for raw video, videorate ! "
        "video/x-raw,framerate=30000/1001 before orvellasink).");
    return FALSE;
  }
  if (g_str_equal (name, "video/x-raw")) {
    GstVideoFormat format;
    if (!gst_video_info_from_caps (&f->vinfo, caps)) {
      *why = g_strdup ("The raw video caps are incomplete.");
      return FALSE;
    }
    format = GST_VIDEO_INFO_FORMAT (&f->vinfo);
    /* The layout's init decides which formats can be stored, so the switch below sees only formats
       it accepted. */
    if (!orvella_frame_layout_init (&f->layout, format, f->width, f->height)) {
      *why = g_strdup_printf ("Raw video in %s cannot be stored.",
          gst_video_format_to_string (format));
      return FALSE;
    }
    f->raw = TRUE;
    switch (format) {
      case GST_VIDEO_FORMAT_YUY2:
        f->fourcc = ORVELLA_FOURCC ('Y', 'U', 'Y', '2');
        f->bit_count = 16;
        break;
      case GST_VIDEO_FORMAT_UYVY:
        f->fourcc = ORVELLA_FOURCC ('U', 'Y', 'V', 'Y');
        f->bit_count = 16;
        break;
      case GST_VIDEO_FORMAT_I420:
        f->fourcc = ORVELLA_FOURCC ('I', '4', '2', '0');
        f->bit_count = 12;
        break;
      case GST_VIDEO_FORMAT_YV12:
        f->fourcc = ORVELLA_FOURCC ('Y', 'V', '1', '2');
        f->bit_count = 12;
        break;
      case GST_VIDEO_FORMAT_NV12:
        f->fourcc = ORVELLA_FOURCC ('N', 'V', '1', '2');
        f->bit_count = 12;
        break;
      case GST_VIDEO_FORMAT_v210:
        f->fourcc = ORVELLA_FOURCC ('v', '2', '1', '0');
        /* The nominal 4:2:2 figure at 10 bits. v210 packs 6 pixels into 16 bytes, so the frame
           size passed on comes from the layout and not from this. */
        f->bit_count = 20;
        break;
      case GST_VIDEO_FORMAT_RGB:
      case GST_VIDEO_FORMAT_BGR:
        /* The fourcc stays 0, which in a bitmap header means uncompressed RGB. */
        f->bit_count = 24;
        break;
      default:                 /* BGRx, BGRA */
        f->bit_count = 32;
        break;
    }
  } else if (g_str_equal (name, "video/x-dv")) {
    /* Height and rate must match as a pair: 480 lines at exactly 30/1 are refused. */
    gboolean ntsc = f->height == 480 && f->rate_num == 30000
        && f->rate_den == 1001;
    gboolean pal = f->height == 576 && f->rate_num == 25 && f->rate_den == 1;
    if (f->width != 720 || !(ntsc || pal)) {
      *why = g_strdup_printf ("DV of %dx%d at %d/%d frames per second cannot "
          "be stored: only 720x480 at 30000/1001 and 720x576 at 25.",
          f->width, f->height, f->rate_num, f->rate_den);
      return FALSE;
    }
    /* Set before video_properties, which falls back to bottom field first for interlaced DV. */
    f->dv = TRUE;
    f->fourcc = ORVELLA_FOURCC ('d', 'v', 's', 'd');
    f->bit_count = 24;
  } else if (g_str_equal (name, "image/jpeg")) {
    f->fourcc = ORVELLA_FOURCC ('M', 'J', 'P', 'G');
    f->bit_count = 24;
  } else if (g_str_equal (name, "video/x-h264")) {
    f->fourcc = ORVELLA_FOURCC ('H', '2', '6', '4');
    f->bit_count = 24;
    /* H.264 frames may depend on earlier ones, while raw, DV and JPEG frames stand alone. */
    f->deltas = TRUE;
  } else {
    *why = g_strdup_printf ("Video of type %s cannot be stored.", name);
    return FALSE;
  }
  video_properties (f, s);
  return TRUE;
}

/* On FALSE, *why holds a newly allocated message that the caller frees, and fmt may be partly
   filled. On TRUE, *why is NULL. */
gboolean
orvella_format_from_caps (const GstCaps * caps, gboolean video,
    OrvellaStreamFormat * fmt, gchar ** why)
{
  /* Later tests of raw, dv, bpf and frame_samples rely on zero meaning not set. */
  memset (fmt, 0, sizeof (*fmt));
  fmt->video = video;
  *why = NULL;
  if (!caps || !gst_caps_is_fixed (caps)) {
    *why = g_strdup ("The caps are not fixed.");
    return FALSE;
  }
  return video ? video_from_caps (fmt, caps, why) : audio_from_caps (fmt,
      caps, why);
}

/* Field order and pixel aspect are not compared. For audio, bytes 8 to 11, the byte rate, are
   skipped, and the extension is compared only in the 40-byte header: the MP3 one holds a block
   size that depends on the first frame. */
gboolean
orvella_format_same (const OrvellaStreamFormat * a,
    const OrvellaStreamFormat * b)
{
  if (a->video != b->video)
    return FALSE;
  /* RGB and BGR share fourcc 0 and 24 bits; swap_rb is compared as well as the size. */
  if (a->video)
    return a->fourcc == b->fourcc && a->width == b->width
        && a->height == b->height && a->bit_count == b->bit_count
        && a->rate_num == b->rate_num && a->rate_den == b->rate_den
        && a->layout.swap_rb == b->layout.swap_rb
        && a->layout.size == b->layout.size;
  /* the tag, channels and rate, block and sample size and the extension,
   * not the bit rate the first frame filled in */
  return a->wave_size == b->wave_size && a->frame_samples == b->frame_samples
      && memcmp (a->wave, b->wave, 8) == 0
      && memcmp (a->wave + 12, b->wave + 12, 6) == 0
      && (a->wave_size != 40 || memcmp (a->wave + 18, b->wave + 18, 22) == 0);
}

/* Returns 0 when the rate is unknown, and sets *v1 only for a layer III header. The bytes FF FB 90
   are MPEG-1 with index 9, so 128 kbit/s. */
static guint
mp3_kbps (const guint8 * h, gboolean * v1)
{
  static const guint16 v1_l3[16] = { 0, 32, 40, 48, 56, 64, 80, 96, 112,
    128, 160, 192, 224, 256, 320, 0
  };
  static const guint16 v2_l3[16] = { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80,
    96, 112, 128, 144, 160, 0
  };
  if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0 || ((h[1] >> 1) & 3) != 1)
    return 0;                   /* not a layer III header */
  *v1 = ((h[1] >> 3) & 3) == 3;
  /* Index 0 (free format) and 15 (invalid) yield 0 from either table. */
  return (*v1 ? v1_l3 : v2_l3)[h[2] >> 4];
}

static guint
ac3_kbps (const guint8 * h)
{
  static const guint16 kbps[19] = { 32, 40, 48, 56, 64, 80, 96, 112, 128,
    160, 192, 224, 256, 320, 384, 448, 512, 576, 640
  };
  /* The lowest bit of the six-bit size code does not change the bit rate, so it is shifted out:
     0x1c gives index 14, 384 kbit/s. The range check below must precede the table lookup. */
  guint code = (h[4] & 0x3f) >> 1;
  if (h[0] != 0x0b || h[1] != 0x77 || code >= G_N_ELEMENTS (kbps))
    return 0;
  return kbps[code];
}

void
orvella_format_take_first_buffer (OrvellaStreamFormat * f, GstBuffer * buf)
{
  guint8 h[5];
  guint kbps;
  gboolean v1 = TRUE;
  guint tag = f->wave[0] | (f->wave[1] << 8);

  /* Fewer than five bytes leave the header as the caps made it. */
  if (f->video || !buf || gst_buffer_extract (buf, 0, h, sizeof (h)) != sizeof (h))
    return;
  if (tag == WAVE_FORMAT_MPEGLAYER3 && (kbps = mp3_kbps (h, &v1)) != 0) {
    put32 (f->wave + 8, kbps * 1000 / 8);
    /* Bytes per frame, rounded down: 144 * 128000 / 44100 gives 417. The factor is samples per
       frame over 8, so 1152 gives 144 and 576 gives 72. */
    put16 (f->wave + 24, (v1 ? 144 : 72) * kbps * 1000 / f->rate);
  } else if (tag == WAVE_FORMAT_DOLBY_AC3 && (kbps = ac3_kbps (h)) != 0) {
    put32 (f->wave + 8, kbps * 1000 / 8);
  }
}

/* Chunks per 1000 seconds. Raw and A-law or mu-law audio take the first buffer's length as
   typical: 1024 sample frames at 48000 Hz give 46875. */
guint32
orvella_format_chunk_rate (const OrvellaStreamFormat * f, GstBuffer * first)
{
  guint64 samples = 0;

  if (f->frame_samples)
    samples = f->frame_samples;
  else if (first && f->bpf)
    samples = gst_buffer_get_size (first) / f->bpf;
  /* Covers a missing first buffer and one shorter than a sample frame, and keeps the division
     below from dividing by zero. */
  if (samples == 0)
    return DEFAULT_AUDIO_CHUNK_RATE;
  /* Rounds up: MP3 at 44100 Hz has 38281.25 chunks per 1000 seconds and gives 38282. The product
     is 64-bit, as 48000 * 1000 * 100 would already pass 32 bits. */
  return (guint32) MIN (((guint64) f->rate * 1000 + samples - 1) / samples,
      G_MAXUINT32);
}

int
orvella_format_describe (const OrvellaStreamFormat * f, orvella_desc * desc,
    guint32 chunk_rate)
{
  /* The height alone tells the DV systems apart here, since video_from_caps admits just 480 and
     576 lines. */
  if (f->video && f->dv)
    return orvella_desc_set_video_type (desc, ORVELLA_TYPE_DV,
        f->height == 480, 720, (orvella_u32) f->height);
  /* Compressed video passes a frame size of 0, as its frames vary in length. */
  if (f->video)
    return orvella_desc_set_video (desc, f->fourcc, f->width, f->height,
        f->bit_count, (orvella_u32) f->rate_num, (orvella_u32) f->rate_den,
        f->raw ? (orvella_u32) f->layout.size : 0, NULL, 0);
  /* Byte 14 is the low half of the bits per sample, which is enough because plain_pcm means at
     most 16. */
  if (f->plain_pcm)
    return orvella_desc_add_pcm (desc, (unsigned int) f->channels,
        (orvella_u32) f->rate, f->wave[14], chunk_rate);
  return orvella_desc_add_audio (desc, f->wave, f->wave_size, f->frame_samples,
      chunk_rate);
}
