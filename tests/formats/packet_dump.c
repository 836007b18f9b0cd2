/* Test tool: reads the video packets of a file ffmpeg wrote (Matroska,
 * NUT) with libavformat and writes them in the packet framing that
 * packet_host reads, with the stream's FourCC, size, bit count, rate and
 * codec data. Native only: it is how the formats that no pipe carries
 * reach a host of the C interface.
 *   packet_dump IN OUT
 * Framing, little-endian: "OPKT", fourcc, width, height, bit count, rate
 * numerator, rate denominator, codec data size, codec data; then per
 * packet: size, flags (1: key frame), data. */
#include <libavformat/avformat.h>
#include <stdio.h>

static int put32(FILE* out, unsigned v) {
  unsigned char b[4];
  b[0] = (unsigned char)v;
  b[1] = (unsigned char)(v >> 8);
  b[2] = (unsigned char)(v >> 16);
  b[3] = (unsigned char)(v >> 24);
  return fwrite(b, 1, 4, out) == 4;
}

int main(int argc, char** argv) {
  AVFormatContext* ctx = NULL;
  AVCodecParameters* par;
  AVPacket* pkt;
  FILE* out;
  int video, ok = 1;
  unsigned bits;
  if (argc != 3) {
    fprintf(stderr, "usage: packet_dump IN OUT\n");
    return 2;
  }
  if (avformat_open_input(&ctx, argv[1], NULL, NULL) < 0 ||
      avformat_find_stream_info(ctx, NULL) < 0) {
    fprintf(stderr, "packet_dump: cannot read %s\n", argv[1]);
    return 1;
  }
  video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, NULL, 0);
  if (video < 0 || !(out = fopen(argv[2], "wb"))) {
    fprintf(stderr, "packet_dump: no video stream in %s, or cannot create %s\n", argv[1], argv[2]);
    return 1;
  }
  par = ctx->streams[video]->codecpar;
  bits = par->bits_per_coded_sample ? (unsigned)par->bits_per_coded_sample : 24;
  ok = fwrite("OPKT", 1, 4, out) == 4 && put32(out, par->codec_tag) &&
       put32(out, (unsigned)par->width) && put32(out, (unsigned)par->height) && put32(out, bits) &&
       put32(out, (unsigned)ctx->streams[video]->avg_frame_rate.num) &&
       put32(out, (unsigned)ctx->streams[video]->avg_frame_rate.den) &&
       put32(out, (unsigned)par->extradata_size) &&
       fwrite(par->extradata, 1, (size_t)par->extradata_size, out) == (size_t)par->extradata_size;
  pkt = av_packet_alloc();
  while (ok && pkt && av_read_frame(ctx, pkt) >= 0) {
    if (pkt->stream_index == video)
      ok = put32(out, (unsigned)pkt->size) && put32(out, (pkt->flags & AV_PKT_FLAG_KEY) ? 1 : 0) &&
           fwrite(pkt->data, 1, (size_t)pkt->size, out) == (size_t)pkt->size;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&ctx);
  if (fclose(out) != 0 || !ok) {
    fprintf(stderr, "packet_dump: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
