/* What xine makes of an AVI file, without a display or a sound card: opened
 * with the "none" video and audio drivers, one line per file:
 *   FILE opened=1 demux=AVI video=1 audio=1 handled=1 length_ms=4000
 *        seek_length_ms=4000 frame_duration=3600
 * or "FILE opened=0 error=N". length_ms is xine_get_pos_length on opening,
 * the figure a player shows; seek_length_ms the same after a seek to the
 * end (-1: the seek failed); frame_duration is in 1/90000 s. With -v first,
 * xine's own debug messages ("invalid avi chunk", ...) come out on stdout
 * too. Exit status 0 unless the engine itself cannot start. */
#include <stdio.h>
#include <string.h>
#include <xine.h>

static int info(xine_stream_t *stream, int what) { return (int)xine_get_stream_info(stream, what); }

int main(int argc, char **argv) {
  xine_t *xine = xine_new();
  if (!xine) return 2;
  int first = 1, verbose = argc > 1 && strcmp(argv[1], "-v") == 0;
  if (verbose) first = 2;
  xine_engine_set_param(xine, XINE_ENGINE_PARAM_VERBOSITY, verbose ? XINE_VERBOSITY_DEBUG : XINE_VERBOSITY_NONE);
  xine_init(xine);
  xine_video_port_t *vo = xine_open_video_driver(xine, "none", XINE_VISUAL_TYPE_NONE, NULL);
  xine_audio_port_t *ao = xine_open_audio_driver(xine, "none", NULL);
  if (!vo) {
    fprintf(stderr, "xine: no \"none\" video driver\n");
    xine_exit(xine);
    return 2;
  }
  for (int i = first; i < argc; i++) {
    xine_stream_t *stream = xine_stream_new(xine, ao, vo);
    if (!stream) {
      printf("%s opened=0 error=stream\n", argv[i]);
      continue;
    }
    if (!xine_open(stream, argv[i])) {
      printf("%s opened=0 error=%d\n", argv[i], xine_get_error(stream));
    } else {
      /* The length is known once the demuxer has sent its headers, which
       * xine_open waits for; a few tries cover a demuxer that fills it in
       * late. */
      int pos_stream = 0, pos_time = 0, length = 0;
      for (int tries = 0; tries < 5 && !xine_get_pos_length(stream, &pos_stream, &pos_time, &length); tries++) {
      }
      /* An AVI without an index is indexed as it is read: a seek to the end,
       * as a player's slider makes it, scans it all. */
      int seek_length = -1;
      if (xine_play(stream, 65535, 0)) {
        xine_set_param(stream, XINE_PARAM_SPEED, XINE_SPEED_PAUSE);
        if (!xine_get_pos_length(stream, &pos_stream, &pos_time, &seek_length)) seek_length = -1;
      }
      const char *demux = xine_get_meta_info(stream, XINE_META_INFO_SYSTEMLAYER);
      /* HAS_AUDIO says only that an audio port is attached: an audio
       * stream shows as its format tag. */
      printf("%s opened=1 demux=%s video=%d audio=%d handled=%d length_ms=%d seek_length_ms=%d frame_duration=%d\n", argv[i],
             demux && *demux ? demux : "-", info(stream, XINE_STREAM_INFO_HAS_VIDEO),
             info(stream, XINE_STREAM_INFO_AUDIO_FOURCC) != 0, info(stream, XINE_STREAM_INFO_VIDEO_HANDLED),
             length, seek_length, info(stream, XINE_STREAM_INFO_FRAME_DURATION));
      xine_close(stream);
    }
    fflush(stdout);
    xine_dispose(stream);
  }
  if (ao) xine_close_audio_driver(xine, ao);
  xine_close_video_driver(xine, vo);
  xine_exit(xine);
  return 0;
}
