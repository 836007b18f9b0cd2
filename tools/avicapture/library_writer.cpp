/*
 * Puts the library's two interfaces behind one LibraryWriter, so the frame loop makes the same
 * calls whichever was chosen. Each Open function creates a library writer, applies the settings,
 * opens the path last and wraps the writer only once all that succeeded. Until then the function
 * must release the writer itself on each failing path; afterwards the wrapper owns it. The
 * wrappers' destructors release without calling Close, so a caller that needs to know whether the
 * file was finished has to call Close first.
 */
#include "library_writer.h"

#include <stdio.h>

#include "system_error.h"

namespace avicapture {

namespace {

class CppWriter : public LibraryWriter {
 public:
  explicit CppWriter(IOrvella* writer) : writer_(writer) {}
  ~CppWriter() override { writer_->Release(); }
  // The flags are ignored: coded video, the source of delta frames, goes through CWriter. The
  // narrowing cast keeps the stream number intact because PlanVideo allows at most 100 streams.
  unsigned Write(const void* data, uint32_t size, unsigned stream, unsigned) override {
    return writer_->Write(data, size, static_cast<unsigned char>(stream));
  }
  // Not reached by a paced capture from an input, since NeedsCInterface sends that to CWriter.
  unsigned WriteDropped(uint32_t) override { return ORVELLA_ERR_UNSUPPORTED; }
  bool Close() override { return writer_->Close(); }
  std::string Message() const override { return std::string(); }

 private:
  IOrvella* writer_;
};

class CWriter : public LibraryWriter {
 public:
  explicit CWriter(orvella_writer* writer) : writer_(writer) {}
  ~CWriter() override { orvella_writer_release(writer_); }
  unsigned Write(const void* data, uint32_t size, unsigned stream, unsigned flags) override {
    return unsigned(orvella_write(writer_, stream, data, size, flags));
  }
  unsigned WriteDropped(uint32_t count) override {
    // Dropped frames go to stream 0, the video stream whenever there is one.
    return unsigned(orvella_write_dropped(writer_, 0, count));
  }
  bool Close() override { return orvella_close(writer_) == ORVELLA_OK; }
  std::string Message() const override { return orvella_writer_message(writer_); }
  uint64_t QueueHighWater() const override {
    orvella_progress p;
    return orvella_get_progress(writer_, &p) == ORVELLA_OK ? p.bytes_high_water : 0;
  }
  unsigned Parts() const override {
    orvella_part_info info;
    if (orvella_part_status(writer_, &info) != ORVELLA_OK) return 0;
    // Parts are numbered from 0, so a current part of 2 means 3 parts.
    return info.part + 1;
  }

 private:
  orvella_writer* writer_;
};

// The context pointer is unused; OpenParts registers it as null.
void ORVELLA_CALL TellPart(void*, const orvella_part_info* info) {
  fprintf(stderr, "avicapture: part %u: %s from frame %llu\n", info->part, info->name,
          (unsigned long long)info->first_frame);
}

}  // namespace

std::unique_ptr<LibraryWriter> OpenCpp(const Orvella::Param& param, const std::string& path,
                                       bool sync, std::string* error) {
  IOrvella* writer = CreateOrvella();
  if (!writer) {
    *error = "out of memory";
    return nullptr;
  }
  if (sync) OrvellaSetDurability(writer, ORVELLA_DURABILITY_SYNC);
  // Cleared so that an error left by an earlier call is not given as the reason Open failed.
  ClearSystemError();
  if (!writer->Open(path.c_str(), param)) {
    // Read before Release, whose own system calls could replace the error.
    std::string why = Describe(LastSystemError());
    writer->Release();
    *error = "cannot create " + path + (why.empty() ? "" : ": " + why);
    return nullptr;
  }
  return std::unique_ptr<LibraryWriter>(new CppWriter(writer));
}

std::unique_ptr<LibraryWriter> OpenC(const orvella_desc* desc, const std::string& path,
                                     bool sync, const std::string& hashes, int hashKind,
                                     const std::string& log, std::string* error,
                                     uint64_t queueBytes, int queuePolicy) {
  orvella_writer* writer = 0;
  if (orvella_writer_create(&writer) != ORVELLA_OK) {
    *error = "out of memory";
    return nullptr;
  }
  if (sync) orvella_set_durability(writer, ORVELLA_DURABLE_SYNC);
  // A queueBytes of 0 leaves the queue unconfigured and queuePolicy unused.
  if (queueBytes && orvella_set_queue(writer, queueBytes, queuePolicy) != ORVELLA_OK) {
    *error = std::string("--queue: ") + orvella_writer_message(writer);
    // Released only after its message has been copied into *error.
    orvella_writer_release(writer);
    return nullptr;
  }
  if (!hashes.empty() && orvella_set_frame_hashes(writer, hashes.c_str(), hashKind) != ORVELLA_OK) {
    *error = "--framemd5 " + hashes + ": " + orvella_writer_message(writer);
    orvella_writer_release(writer);
    return nullptr;
  }
  if (!log.empty() && orvella_set_capture_log(writer, log.c_str()) != ORVELLA_OK) {
    *error = "--log " + log + ": " + orvella_writer_message(writer);
    orvella_writer_release(writer);
    return nullptr;
  }
  ClearSystemError();
  if (orvella_open(writer, path.c_str(), desc) != ORVELLA_OK) {
    // Both the system's reason and the library's message are gathered before the release; an empty
    // reason drops out together with its colon.
    std::string why = Describe(LastSystemError());
    *error = "cannot create " + path + ": " + (why.empty() ? "" : why + ": ") +
             orvella_writer_message(writer);
    orvella_writer_release(writer);
    return nullptr;
  }
  return std::unique_ptr<LibraryWriter>(new CWriter(writer));
}

std::unique_ptr<LibraryWriter> OpenParts(const orvella_desc* desc, const std::string& path,
                                         bool sync, uint64_t bytes, uint64_t ms, bool quiet,
                                         std::string* error) {
  orvella_writer* writer = 0;
  if (orvella_writer_create(&writer) != ORVELLA_OK) {
    *error = "out of memory";
    return nullptr;
  }
  if (sync) orvella_set_durability(writer, ORVELLA_DURABLE_SYNC);
  // The first failing step ends the chain, so the path is opened only after the split limits and,
  // unless quiet, the callback were accepted.
  if (orvella_set_split(writer, bytes, ms) != ORVELLA_OK ||
      (!quiet && orvella_set_part_callback(writer, TellPart, 0) != ORVELLA_OK) ||
      orvella_open(writer, path.c_str(), desc) != ORVELLA_OK) {
    *error = "cannot create " + path + ": " + orvella_writer_message(writer);
    orvella_writer_release(writer);
    return nullptr;
  }
  return std::unique_ptr<LibraryWriter>(new CWriter(writer));
}

}  // namespace avicapture
