// The library through its C interface (OpenDML), without a queue or with
// one: what the queue costs or saves a host on the main workloads.
#include "orvella_c.h"
#include "writer.h"

namespace bench {

namespace {

class CapiWriter : public Writer {
 public:
  CapiWriter(const Workload& w, uint64_t queue) : queue_(queue) {
    int type = static_cast<int>(w.videoType);  // the numbers of ORVELLA_TYPE_*
    ok_ = orvella_desc_create(&desc_, 1) == ORVELLA_OK &&
          orvella_desc_set_video_type(desc_, type, w.ntsc ? 1 : 0, w.width, w.height) ==
              ORVELLA_OK &&
          orvella_desc_add_pcm(desc_, kAudioChannels, kAudioRate, kAudioBits, w.audioChunkRate) ==
              ORVELLA_OK &&
          orvella_writer_create(&writer_) == ORVELLA_OK &&
          (queue_ == 0 || orvella_set_queue(writer_, queue_, ORVELLA_QUEUE_WAIT) == ORVELLA_OK);
  }
  ~CapiWriter() override {
    orvella_writer_release(writer_);
    orvella_desc_release(desc_);
  }

  bool Open(const char* path) override {
    return ok_ && orvella_open(writer_, path, desc_) == ORVELLA_OK;
  }

  bool Write(uint8_t stream, uint8_t* data, uint32_t size) override {
    int rc = orvella_write(writer_, stream, data, size, 0);
    return rc == ORVELLA_OK || ORVELLA_IS_WARNING(rc);
  }

  bool Close() override { return orvella_close(writer_) == ORVELLA_OK; }

 private:
  uint64_t queue_;
  bool ok_ = false;
  orvella_desc* desc_ = nullptr;
  orvella_writer* writer_ = nullptr;
};

}  // namespace

std::unique_ptr<Writer> MakeCapiWriter(const Workload& w, uint64_t queueBytes) {
  return std::unique_ptr<Writer>(new CapiWriter(w, queueBytes));
}

}  // namespace bench
