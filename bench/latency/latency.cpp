// orvella_latency: the wall time of every write call of a capture, the way
// a capture program's device thread sees it. UYVY 720x576 with 48 kHz
// stereo PCM at 25 frames a second (20.7 MB/s), written by the C interface
// without and with a queue, or (orvella_latency_lavf) by libavformat's AVI
// muxer with av_write_frame, alone or behind its fifo pseudo-muxer; or
// (raw) the same chunks, header and data in one writev each, and nothing
// else: what the disk alone makes a write call cost.
//
//   orvella_latency MODE FILE [--frames N] [--realtime] [--queue BYTES]
//                   [--sync] [--hd]
//   MODE: direct | queued | raw | lavf | lavf_fifo
//
// --realtime paces the frames at 25 per second on an absolute schedule (a
// late frame does not move the ones after it); without it, full speed.
// Prints one line: the per-call percentiles in ms, the frames whose calls
// ended after the next frame was due ("late"), how far behind the schedule
// the capture fell at most, the frame of the slowest call (enough --frames
// cross into a second OpenDML segment), the peak RSS, and the queue's
// high-water mark. When the file has a second segment, a second line gives
// the calls of the frame that started it against the slowest of the others.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../peak_rss.h"
#include "orvella_c.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

#ifdef ORVELLA_LATENCY_LAVF
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}
#endif

namespace {

using Clock = std::chrono::steady_clock;

// --hd: 1920x1080, whose first OpenDML segment ends after about 516 frames
// (21 s at 25 frames a second), so that a real-time run reaches the call
// that starts a segment.
uint32_t kWidth = 720, kHeight = 576;
uint32_t kFrameBytes = kWidth * kHeight * 2;
const uint32_t kAudioBytes = 48000 / 25 * 4;

struct Sink {
  virtual ~Sink() {}
  virtual bool Open(const char* path) = 0;
  virtual bool Write(unsigned stream, const uint8_t* data, uint32_t size, int64_t index) = 0;
  virtual bool Close() = 0;
  virtual uint64_t HighWater() { return 0; }
};

class OrvellaSink : public Sink {
 public:
  OrvellaSink(uint64_t queue, bool sync) : queue_(queue), sync_(sync) {}
  ~OrvellaSink() override {
    orvella_writer_release(w_);
    orvella_desc_release(d_);
  }
  bool Open(const char* path) override {
    if (orvella_desc_create(&d_, 1) != ORVELLA_OK ||
        orvella_desc_set_video_type(d_, ORVELLA_TYPE_UYVY, 0, kWidth, kHeight) != ORVELLA_OK ||
        orvella_desc_add_pcm(d_, 2, 48000, 16, 0) != ORVELLA_OK ||
        orvella_writer_create(&w_) != ORVELLA_OK)
      return false;
    if (sync_) orvella_set_durability(w_, ORVELLA_DURABLE_SYNC);
    if (queue_ && orvella_set_queue(w_, queue_, ORVELLA_QUEUE_WAIT) != ORVELLA_OK) return false;
    return orvella_open(w_, path, d_) == ORVELLA_OK;
  }
  bool Write(unsigned stream, const uint8_t* data, uint32_t size, int64_t) override {
    int rc = orvella_write(w_, stream, data, size, 0);
    return rc == ORVELLA_OK || ORVELLA_IS_WARNING(rc);
  }
  bool Close() override {
    bool ok = orvella_close(w_) == ORVELLA_OK;
    orvella_progress p;
    if (orvella_get_progress(w_, &p) == ORVELLA_OK) highWater_ = p.bytes_high_water;
    return ok;
  }
  uint64_t HighWater() override { return highWater_; }

 private:
  uint64_t queue_;
  bool sync_;
  orvella_desc* d_ = nullptr;
  orvella_writer* w_ = nullptr;
  uint64_t highWater_ = 0;
};

#if !defined(_WIN32)
// The chunks as the writer lays them out ("00dc"/"01wb", size, data), with
// no headers, index or reservation.
class RawSink : public Sink {
 public:
  ~RawSink() override {
    if (fd_ >= 0) close(fd_);
  }
  bool Open(const char* path) override {
    fd_ = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd_ >= 0;
  }
  bool Write(unsigned stream, const uint8_t* data, uint32_t size, int64_t) override {
    uint8_t header[8] = {'0', uint8_t('0' + stream), uint8_t(stream ? 'w' : 'd'),
                         uint8_t(stream ? 'b' : 'c'), uint8_t(size), uint8_t(size >> 8),
                         uint8_t(size >> 16), uint8_t(size >> 24)};
    struct iovec parts[2] = {{header, 8}, {const_cast<uint8_t*>(data), size}};
    return writev(fd_, parts, 2) == ssize_t(size) + 8;
  }
  bool Close() override {
    bool ok = close(fd_) == 0;
    fd_ = -1;
    return ok;
  }

 private:
  int fd_ = -1;
};
#endif

#ifdef ORVELLA_LATENCY_LAVF
// libavformat as a live capture uses it: av_write_frame per packet; with
// fifo, the AVI muxer runs on the fifo's thread behind a queue of packets.
class LavfSink : public Sink {
 public:
  LavfSink(bool fifo, uint64_t queue) : fifo_(fifo), queue_(queue) {}
  ~LavfSink() override {
    if (c_) {
      if (!(c_->oformat->flags & AVFMT_NOFILE)) avio_closep(&c_->pb);
      avformat_free_context(c_);
    }
    av_packet_free(&p_);
  }
  bool Open(const char* path) override {
    av_log_set_level(AV_LOG_ERROR);
    if (avformat_alloc_output_context2(&c_, nullptr, fifo_ ? "fifo" : "avi", path) < 0) return false;
    AVStream* v = avformat_new_stream(c_, nullptr);
    AVStream* a = avformat_new_stream(c_, nullptr);
    if (!v || !a) return false;
    v->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    v->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    v->codecpar->codec_tag = MKTAG('U', 'Y', 'V', 'Y');
    v->codecpar->format = AV_PIX_FMT_UYVY422;
    v->codecpar->width = kWidth;
    v->codecpar->height = kHeight;
    v->time_base = AVRational{1, 25};
    a->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    a->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    a->codecpar->sample_rate = 48000;
    av_channel_layout_default(&a->codecpar->ch_layout, 2);
    a->codecpar->block_align = 4;
    a->codecpar->bits_per_coded_sample = 16;
    a->time_base = AVRational{1, 48000};
    AVDictionary* options = nullptr;
    if (fifo_) {
      // Packets, not bytes: as many frames (with their audio) as the queue
      // of the queued writer holds.
      uint64_t packets = 2 * (queue_ / (kFrameBytes + kAudioBytes) + 1);
      av_dict_set(&options, "fifo_format", "avi", 0);
      av_dict_set_int(&options, "queue_size", int64_t(packets), 0);
    }
    if (!(c_->oformat->flags & AVFMT_NOFILE) && avio_open(&c_->pb, path, AVIO_FLAG_WRITE) < 0)
      return false;
    int rc = avformat_write_header(c_, &options);
    av_dict_free(&options);
    p_ = av_packet_alloc();
    return rc >= 0 && p_;
  }
  bool Write(unsigned stream, const uint8_t* data, uint32_t size, int64_t index) override {
    // The fifo keeps the packet after the call: it gets its own reference.
    if (av_new_packet(p_, int(size)) < 0) return false;
    memcpy(p_->data, data, size);
    p_->stream_index = int(stream);
    AVRational base = c_->streams[stream]->time_base;
    int64_t pts = stream == 0 ? index : index * (48000 / 25);
    AVRational ours = stream == 0 ? AVRational{1, 25} : AVRational{1, 48000};
    p_->pts = p_->dts = av_rescale_q(pts, ours, base);
    p_->duration = av_rescale_q(stream == 0 ? 1 : 48000 / 25, ours, base);
    p_->flags = AV_PKT_FLAG_KEY;
    int rc = av_write_frame(c_, p_);
    av_packet_unref(p_);
    return rc >= 0;
  }
  bool Close() override { return av_write_trailer(c_) >= 0; }

 private:
  bool fifo_;
  uint64_t queue_;
  AVFormatContext* c_ = nullptr;
  AVPacket* p_ = nullptr;
};
#endif

// The frame whose video chunk opened the second RIFF: its offset over the
// bytes of a frame (the headers before the data and the index chunks after
// it are less than one frame). -1 when there is none.
long SecondSegmentFrame(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return -1;
  uint8_t head[8];
  long frame = -1;
  if (fread(head, 1, 8, f) == 8) {
    uint64_t size = uint64_t(head[4]) | uint64_t(head[5]) << 8 | uint64_t(head[6]) << 16 |
                    uint64_t(head[7]) << 24;
    uint64_t second = 8 + size + (size & 1);
    uint8_t next[4];
    if (fseeko(f, off_t(second), SEEK_SET) == 0 && fread(next, 1, 4, f) == 4 &&
        memcmp(next, "RIFF", 4) == 0)
      frame = long(second / (uint64_t(kFrameBytes) + 8 + kAudioBytes + 8));
  }
  fclose(f);
  return frame;
}

double PeakRssMiB() {
  const long kib = bench::PeakRssKiB();
  return kib > 0 ? kib / 1024.0 : 0;
}

double Percentile(std::vector<double> sorted, double q) {
  if (sorted.empty()) return 0;
  size_t i = size_t(q * double(sorted.size() - 1) + 0.5);
  return sorted[std::min(i, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s direct|queued|raw|lavf|lavf_fifo FILE [--frames N] [--realtime] "
            "[--queue BYTES] [--sync]\n", argv[0]);
    return 2;
  }
  std::string mode = argv[1];
  const char* path = argv[2];
  uint32_t frames = 1000;
  bool realtime = false, sync = false;
  uint64_t queue = 128ull << 20;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--frames" && i + 1 < argc) frames = uint32_t(atol(argv[++i]));
    else if (a == "--realtime") realtime = true;
    else if (a == "--sync") sync = true;
    else if (a == "--hd") {
      kWidth = 1920;
      kHeight = 1080;
      kFrameBytes = kWidth * kHeight * 2;
    }
    else if (a == "--queue" && i + 1 < argc) queue = strtoull(argv[++i], nullptr, 10);
    else return 2;
  }
  Sink* sink = nullptr;
  if (mode == "direct") sink = new OrvellaSink(0, sync);
  else if (mode == "queued") sink = new OrvellaSink(queue, sync);
#if !defined(_WIN32)
  else if (mode == "raw") sink = new RawSink();
#endif
#ifdef ORVELLA_LATENCY_LAVF
  else if (mode == "lavf") sink = new LavfSink(false, 0);
  else if (mode == "lavf_fifo") sink = new LavfSink(true, queue);
#endif
  if (!sink) {
    fprintf(stderr, "unknown mode %s here\n", mode.c_str());
    return 2;
  }
  // Frames that differ, filled before the clock starts (as a device's
  // buffers would be).
  std::vector<std::vector<uint8_t>> video(8, std::vector<uint8_t>(kFrameBytes));
  for (size_t b = 0; b < video.size(); ++b)
    for (uint32_t i = 0; i < kFrameBytes; ++i) video[b][i] = uint8_t(i * 7 + b * 31);
  std::vector<uint8_t> audio(kAudioBytes, 0x11);
  std::vector<double> calls;
  calls.reserve(2 * size_t(frames));
  if (!sink->Open(path)) {
    fprintf(stderr, "%s: open failed\n", mode.c_str());
    return 1;
  }
  const auto period = std::chrono::microseconds(40000);
  const Clock::time_point start = Clock::now();
  uint32_t late = 0;
  double behindMax = 0;
  bool ok = true;
  for (uint32_t f = 0; f < frames && ok; ++f) {
    Clock::time_point due = start + f * period;
    if (realtime) std::this_thread::sleep_until(due);
    Clock::time_point t0 = Clock::now();
    ok = sink->Write(0, video[f % video.size()].data(), kFrameBytes, f);
    Clock::time_point t1 = Clock::now();
    ok = ok && sink->Write(1, audio.data(), kAudioBytes, f);
    Clock::time_point t2 = Clock::now();
    calls.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    calls.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    if (realtime) {
      if (t2 > due + period) ++late;
      behindMax = std::max(behindMax, std::chrono::duration<double, std::milli>(t2 - due).count());
    }
  }
  double captureSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  Clock::time_point c0 = Clock::now();
  ok = sink->Close() && ok;
  double closeMs = std::chrono::duration<double, std::milli>(Clock::now() - c0).count();
  uint64_t highWater = sink->HighWater();
  long segmentFrame = mode == "direct" || mode == "queued" ? SecondSegmentFrame(path) : -1;
  size_t slowest = size_t(std::max_element(calls.begin(), calls.end()) - calls.begin());
  delete sink;
  std::vector<double> sorted = calls;
  std::sort(sorted.begin(), sorted.end());
  printf("%-10s %s calls %zu  p50 %.3f  p99 %.3f  p99.9 %.3f  max %.1f ms  late %u  behind %.0f ms"
         "  (frame %zu)  capture %.2f s  close %.0f ms  rss %.1f MiB  queue peak %.1f MiB%s\n",
         mode.c_str(), realtime ? "paced" : "full ", calls.size(), Percentile(sorted, 0.5),
         Percentile(sorted, 0.99), Percentile(sorted, 0.999), sorted.empty() ? 0 : sorted.back(),
         late, realtime ? behindMax : 0.0, slowest / 2, captureSeconds, closeMs, PeakRssMiB(),
         double(highWater) / (1 << 20), ok ? "" : "  FAILED");
  if (segmentFrame >= 1 && size_t(segmentFrame) * 2 + 3 < calls.size()) {
    // The frames next to it too: the estimate may be one off.
    double at = 0, others = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
      long frame = long(i / 2);
      double& slot = frame >= segmentFrame - 1 && frame <= segmentFrame + 1 ? at : others;
      slot = std::max(slot, calls[i]);
    }
    printf("%-10s %s segment 2 starts near frame %ld: slowest call of frames %ld-%ld %.3f ms, "
           "of every other frame %.3f ms\n",
           mode.c_str(), sync ? "SYNC " : "CACHE", segmentFrame, segmentFrame - 1,
           segmentFrame + 1, at, others);
  }
  return ok ? 0 : 1;
}
