// The library under test, through its public interface only.
#include "orvella.h"
#include "writer.h"

namespace bench {

namespace {

// Owns both library objects and gives them back through Release, not delete. Either pointer may be
// null after construction, and Open then returns false.
class OrvellaWriter : public Writer {
 public:
  OrvellaWriter(const Workload& w, bool openDml)
      : param_(CreateParam(w.videoType, w.ntsc, w.width, w.height, openDml)),
        writer_(CreateOrvella()) {
    // A constructor cannot return failure, so refused audio settings drop the parameters, and the
    // null pointer makes Open fail later.
    if (param_ &&
        !param_->SetAudioParam(kAudioChannels, kAudioRate, kAudioBits, w.audioChunkRate)) {
      param_->Release();
      param_ = nullptr;
    }
  }
  ~OrvellaWriter() override {
    // The null tests matter: Close has already released the writer in a normal run.
    if (param_) param_->Release();
    if (writer_) writer_->Release();
  }

  bool Open(const char* path) override { return param_ && writer_ && writer_->Open(path, *param_); }

  bool Write(uint8_t stream, uint8_t* data, uint32_t size) override {
    unsigned int result = writer_->Write(data, size, stream);
    // Warnings (free space, size limits) still mean written.
    return result == ORVELLA_WRITTEN || result == ORVELLA_DISK_FULL || result == ORVELLA_FS_LIMIT ||
           result == ORVELLA_AVI1_LIMIT;
  }

  bool Close() override {
    bool ok = writer_->Close();
    // Released only after the result is taken, and nulled so that the destructor does not release
    // it twice.
    writer_->Release();
    writer_ = nullptr;
    return ok;
  }

 private:
  Orvella::Param* param_;
  IOrvella* writer_;
};

}  // namespace

std::unique_ptr<Writer> MakeOrvellaWriter(const Workload& w, bool openDml) {
  return std::unique_ptr<Writer>(new OrvellaWriter(w, openDml));
}

}  // namespace bench
