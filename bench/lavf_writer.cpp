// The peer: libavformat's AVI muxer, fed the same packets with
// av_write_frame (no interleaving queue), as a module of its own.
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include "writer.h"

namespace bench {

namespace {

// Turns Write calls into packets for the AVI muxer. Open must succeed first, since it sets the
// time bases, counters and packet that Write uses. The workload is held by reference and must
// outlive the writer.
class LavfWriter : public Writer {
 public:
  explicit LavfWriter(const Workload& w) : w_(w), context_(nullptr), packet_(nullptr) {}
  ~LavfWriter() override {
    // Reached with a context when Open failed part way or Close was not called; the file then gets
    // no trailer. pb may still be null, which avio_closep accepts.
    if (context_) {
      avio_closep(&context_->pb);
      avformat_free_context(context_);
    }
    av_packet_free(&packet_);
  }

  bool Open(const char* path) override {
    av_log_set_level(AV_LOG_ERROR);
    if (avformat_alloc_output_context2(&context_, nullptr, "avi", path) < 0) return false;
    // Streams are numbered in the order they are added, so video has to come first to be stream 0,
    // as Write assumes. Without video, audio is stream 0.
    if (w_.hasVideo() && !AddVideo()) return false;
    if (!AddAudio()) return false;
    uint32_t count = context_->nb_streams;
    // Saved before avformat_write_header, which may replace the time bases.
    for (uint32_t i = 0; i < count; ++i) base_[i] = context_->streams[i]->time_base;
    if (avio_open(&context_->pb, path, AVIO_FLAG_WRITE) < 0) return false;
    if (avformat_write_header(context_, nullptr) < 0) return false;
    // The muxer picks each stream's time base; timestamps are counted in
    // ours and converted only where they differ.
    for (uint32_t i = 0; i < count; ++i) {
      const AVRational& chosen = context_->streams[i]->time_base;
      same_[i] = chosen.num == base_[i].num && chosen.den == base_[i].den;
      next_[i] = 0;
    }
    packet_ = av_packet_alloc();
    return packet_ != nullptr;
  }

  bool Write(uint8_t stream, uint8_t* data, uint32_t size) override {
    bool video = w_.hasVideo() && stream == 0;
    // Counted in the stream's own ticks: one per video frame, one per sample block of audio.
    int64_t duration = video ? 1 : size / kAudioBlockAlign;
    AVPacket* p = packet_;
    // The packet only borrows the caller's buffer, and av_write_frame does not take the packet
    // over, so a single packet serves the whole capture.
    p->data = data;
    p->size = static_cast<int>(size);
    p->stream_index = stream;
    p->pts = p->dts = Convert(stream, next_[stream]);
    p->duration = Convert(stream, duration);
    p->flags = AV_PKT_FLAG_KEY;
    next_[stream] += duration;
    return av_write_frame(context_, p) >= 0;
  }

  bool Close() override {
    bool ok = av_write_trailer(context_) >= 0;
    // avio_closep stands on the left of && so that the file is closed even when the trailer
    // failed.
    ok = avio_closep(&context_->pb) >= 0 && ok;
    avformat_free_context(context_);
    // Keeps the destructor from freeing the context a second time.
    context_ = nullptr;
    return ok;
  }

 private:
  bool AddVideo() {
    AVStream* s = avformat_new_stream(context_, nullptr);
    if (!s) return false;
    AVCodecParameters* p = s->codecpar;
    p->codec_type = AVMEDIA_TYPE_VIDEO;
    if (w_.videoType == Orvella::DV) {
      p->codec_id = AV_CODEC_ID_DVVIDEO;
      p->codec_tag = MKTAG('d', 'v', 's', 'd');
    } else {
      p->codec_id = AV_CODEC_ID_RAWVIDEO;
      p->codec_tag = MKTAG('Y', 'U', 'Y', '2');
      p->format = AV_PIX_FMT_YUYV422;
    }
    p->width = static_cast<int>(w_.width);
    p->height = static_cast<int>(w_.height);
    // The time base is the length of one frame, so a frame lasts one tick; its inverse is the
    // frame rate, 30000/1001 for NTSC.
    s->time_base = w_.ntsc ? AVRational{1001, 30000} : AVRational{1, 25};
    s->avg_frame_rate = av_inv_q(s->time_base);
    return true;
  }

  bool AddAudio() {
    AVStream* s = avformat_new_stream(context_, nullptr);
    if (!s) return false;
    AVCodecParameters* p = s->codecpar;
    p->codec_type = AVMEDIA_TYPE_AUDIO;
    p->codec_id = AV_CODEC_ID_PCM_S16LE;
    p->sample_rate = kAudioRate;
    av_channel_layout_default(&p->ch_layout, kAudioChannels);
    p->bits_per_coded_sample = kAudioBits;
    p->block_align = kAudioBlockAlign;
    p->bit_rate = static_cast<int64_t>(kAudioRate) * kAudioBlockAlign * 8;
    s->time_base = AVRational{1, static_cast<int>(kAudioRate)};
    return true;
  }

  // Rescales from our time base to the muxer's: 3 ticks of 1/25 s become 6 in a base of 1/50 s.
  // Write passes the running total for timestamps, so rounding errors do not add up over a
  // capture.
  int64_t Convert(uint8_t stream, int64_t ticks) const {
    if (same_[stream]) return ticks;
    return av_rescale_q(ticks, base_[stream], context_->streams[stream]->time_base);
  }

  const Workload& w_;
  AVFormatContext* context_;
  AVPacket* packet_;
  AVRational base_[2];
  bool same_[2];
  int64_t next_[2];
};

}  // namespace

}  // namespace bench

// C linkage keeps the name unmangled for dlsym, and default visibility exports it. The caller owns
// the returned writer.
extern "C" __attribute__((visibility("default"))) bench::Writer* orvella_bench_CreateLavfWriter(
    const bench::Workload* w) {
  return new bench::LavfWriter(*w);
}
