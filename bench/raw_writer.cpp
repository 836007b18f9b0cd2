// The physical limit: the identical chunk stream, one write per chunk, the
// header placed in front of the data in the same buffer.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "writer.h"

namespace bench {

namespace {

class RawWriter : public Writer {
 public:
  explicit RawWriter(const Workload& w) : fd_(-1) {
    memcpy(ids_[0], w.hasVideo() ? "00db" : "00wb", 4);
    memcpy(ids_[1], "01wb", 4);
  }
  ~RawWriter() override {
    if (fd_ >= 0) close(fd_);
  }

  bool Open(const char* path) override {
    fd_ = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd_ >= 0;
  }

  bool Write(uint8_t stream, uint8_t* data, uint32_t size) override {
    uint8_t* chunk = data - kChunkHeaderSize;
    memcpy(chunk, ids_[stream], 4);
    for (int i = 0; i < 4; ++i) chunk[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    size_t total = size + kChunkHeaderSize;
    return write(fd_, chunk, total) == static_cast<ssize_t>(total);
  }

  bool Close() override {
    int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
  char ids_[2][4];
};

}  // namespace

std::unique_ptr<Writer> MakeRawWriter(const Workload& w) {
  return std::unique_ptr<Writer>(new RawWriter(w));
}

}  // namespace bench
