// libFuzzer target over the C interface: the input is a program of
// description calls (video of any FourCC, size, rate, bit count, image size
// and codec data; audio of any format bytes, frame size and chunk rate;
// metadata), then open, writes with flags (key and delta frames, dropped
// frames, bad streams, sizes from 0 up, null data), closes and reopens,
// with failing or short I/O calls placed among them. Every status must be
// one the interface defines and say the truth; a refusal must leave its
// reason; every closed file must pass the validator at both levels, hold
// exactly the chunks acknowledged, and carry in "idx1" and "ix##" the key
// frames as they were written. With a bit of the first byte, a queued
// writer (its queue a few KiB, chunks copied or lent) takes every call
// beside it and must write byte for byte the same file whenever no fault
// struck that file. Any mismatch aborts: a finding.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "avi_check.h"
#include "byte_view.h"
#include "orvella_c.h"
#include "support/idx1_flags.h"
#include "writer_fuzz_support.h"

namespace {

using namespace writer_fuzz;

const int kLastStatus = ORVELLA_WARN_QUEUE_FULL;

void ExpectKnown(const char* call, int status) {
  if (status < 0 || status > kLastStatus)
    Finding(std::string(call) + ": unknown status " + std::to_string(status));
  const char* words = orvella_errstr(status);
  if (!words || !*words || strcmp(words, "unknown status") == 0)
    Finding(std::string(call) + ": status " + std::to_string(status) + " has no words");
}

void ExpectStatus(bool ok, const char* what, int status) {
  if (!ok) Finding(std::string(what) + ": status " + std::to_string(status));
}

// --- The description, and what the file should then hold. ---

enum class Kind { kVideo, kAudio };

struct Model {
  bool video = false;
  uint32_t audio = 0;
  // Only the C++ interface's formats (video types, PCM), no metadata: the
  // file is the one the C++ interface writes, held to its strict layout
  // while all its frames are key frames.
  bool cppLayout = true;
  // Frames of a fixed size (image size not 0) are key frames whatever
  // their flags say.
  bool fixedFrames = false;
  uint32_t streams() const { return audio + (video ? 1 : 0); }
  bool isVideo(uint32_t stream) const { return video && stream == 0; }
};

// A description setter's status; a refusal leaves a reason.
int Setter(const char* call, orvella_desc* desc, int status) {
  ExpectKnown(call, status);
  if (ORVELLA_IS_WARNING(status)) Finding(std::string(call) + " gave a warning");
  if (status == ORVELLA_ERR_UNSUPPORTED || status == ORVELLA_ERR_TOO_MANY) {
    const char* why = orvella_desc_message(desc);
    if (!why || !*why) Finding(std::string(call) + " refused without a reason");
  }
  return status;
}

uint32_t FourCc(Input& in) {
  static const orvella_u32 kCodes[] = {
      0,
      ORVELLA_FOURCC('H', '2', '6', '4'),
      ORVELLA_FOURCC('M', 'J', 'P', 'G'),
      ORVELLA_FOURCC('F', 'F', 'V', '1'),
      ORVELLA_FOURCC('H', 'F', 'Y', 'U'),
      ORVELLA_FOURCC('N', 'V', '1', '2'),
      ORVELLA_FOURCC('v', '2', '1', '0'),
      ORVELLA_FOURCC('Y', 'U', 'Y', '2'),
      ORVELLA_FOURCC('d', 'v', 's', 'd'),
      ORVELLA_FOURCC('H', 'E', 'V', 'C')};
  uint8_t b = in.Byte();
  return b < sizeof kCodes / sizeof kCodes[0] ? kCodes[b] : in.U32();
}

// Bytes of the input, or (past its end) zeros, up to n; size 0 may come
// with a pointer and a size with null.
struct Blob {
  std::vector<uint8_t> bytes;
  bool null = false;
  const void* data() const { return null ? nullptr : bytes.data(); }
  uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
};
Blob TakeBlob(Input& in, size_t n, bool null) {
  Blob blob;
  size_t taken = 0;
  const uint8_t* at = in.Take(n, &taken);
  blob.bytes.assign(at, at + taken);
  blob.bytes.resize(n);
  blob.null = null;
  return blob;
}

// Text of the input up to n bytes, cut at a NUL; or null.
std::string TakeText(Input& in, size_t n) {
  size_t taken = 0;
  const uint8_t* at = in.Take(n, &taken);
  std::string text(reinterpret_cast<const char*>(at), taken);
  return text.substr(0, text.find('\0'));
}

void SetVideo(Input& in, orvella_desc* desc, Model& model) {
  const uint32_t fourcc = FourCc(in);
  const uint8_t shape = in.Byte();
  int width, height;
  if (shape & 1) {
    width = static_cast<int>(in.U32()), height = static_cast<int>(in.U32());
  } else {
    width = static_cast<int16_t>(in.U16()), height = static_cast<int16_t>(in.U16());
  }
  const unsigned int bits = (shape & 2) ? in.U16() : in.Byte();
  static const uint32_t kRates[][2] = {{25, 1}, {30000, 1001}, {24000, 1001}, {0, 1}, {1, 0}};
  uint32_t rateNum, rateDen;
  uint8_t r = in.Byte();
  if (r < 5) {
    rateNum = kRates[r][0], rateDen = kRates[r][1];
  } else {
    rateNum = in.U32(), rateDen = in.U32();
  }
  uint32_t imageSize = 0;
  switch (in.Byte() % 4) {
    case 1:
      imageSize = static_cast<uint32_t>(width) *
                  (height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height)) *
                  (bits / 8);
      break;
    case 2:
      imageSize = in.U32();
      break;
    case 3:
      imageSize = in.U16();
      break;
  }
  uint8_t n = in.Byte();
  size_t codecSize = n < 250 ? n % 64 : n == 250 ? in.U16() : n == 251 ? in.U32() % 100000 : 40;
  Blob codec = TakeBlob(in, codecSize, (shape & 4) != 0);
  int status = Setter("orvella_desc_set_video", desc,
                      orvella_desc_set_video(desc, fourcc, width, height, bits, rateNum, rateDen,
                                             imageSize, codec.data(), codec.size()));
  if (status == ORVELLA_OK)
    model.video = true, model.cppLayout = false, model.fixedFrames = imageSize != 0;
  if (Tracing())
    fprintf(stderr, "video %08x %dx%d bits %u rate %u/%u image %u codec %u%s: %d\n", fourcc, width,
            height, bits, rateNum, rateDen, imageSize, codec.size(), codec.null ? " (null)" : "",
            status);
}

void AddAudio(Input& in, orvella_desc* desc, Model& model) {
  static const uint16_t kTags[] = {0x0001, 0x0055, 0x2000, 0x0006, 0x0007, 0xFFFE, 0x0050, 0x0003};
  uint8_t kind = in.Byte();
  uint16_t tag = kind % 9 < 8 ? kTags[kind % 9] : static_cast<uint16_t>(in.U16());
  uint16_t channels = in.Byte() % 9;
  uint32_t rate = DecodeRate(in);
  uint16_t bits = (kind & 16) ? static_cast<uint16_t>(in.U16()) : in.Byte() % 33;
  uint16_t align = (kind & 32) ? static_cast<uint16_t>(in.U16())
                               : static_cast<uint16_t>(channels * bits / 8);
  uint32_t avg = (kind & 64) ? in.U32() : rate * align;
  uint16_t cbSize = tag == 0xFFFE ? 22 : tag == 0x0055 ? 12 : in.Byte() % 40;
  std::vector<uint8_t> format(18);
  auto put16 = [&](size_t at, uint32_t v) {
    format[at] = static_cast<uint8_t>(v), format[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put16(0, tag), put16(2, channels), put16(4, rate), put16(6, rate >> 16), put16(8, avg),
      put16(10, avg >> 16), put16(12, align), put16(14, bits), put16(16, cbSize);
  size_t taken = 0;
  const uint8_t* extra = in.Take(cbSize, &taken);
  format.insert(format.end(), extra, extra + taken);
  format.resize(18 + cbSize);
  uint32_t size = static_cast<uint32_t>(format.size());
  uint8_t cut = in.Byte();
  if (cut >= 240) size = cut - 240u;  // a format cut short
  static const uint32_t kFrames[] = {0, 0, 0, 1152, 1536, 1024, 576};
  uint8_t f = in.Byte();
  uint32_t frameSamples = f < 7 ? kFrames[f] : f < 250 ? 0 : in.U32();
  uint32_t chunkRate = DecodeChunkRate(in);
  int status;
  const char* call;
  if (kind & 128) {
    call = "orvella_desc_add_pcm";
    status = orvella_desc_add_pcm(desc, channels, rate, bits, chunkRate);
  } else {
    call = "orvella_desc_add_audio";
    status = orvella_desc_add_audio(desc, cut == 255 ? nullptr : format.data(), size, frameSamples,
                                    chunkRate);
  }
  Setter(call, desc, status);
  if (status == ORVELLA_OK) ++model.audio, model.cppLayout &= (kind & 128) != 0;
  if (Tracing())
    fprintf(stderr, "%s tag %04x ch %u rate %u bits %u align %u size %u frames %u chunks %u: %d\n",
            call, tag, channels, rate, bits, align, size, frameSamples, chunkRate, status);
}

// Metadata: harmless to the streams whether built or not.
void AddMetadata(Input& in, orvella_desc* desc, Model& model) {
  uint8_t b = in.Byte();
  switch (b % 3) {
    case 0: {
      std::string tag = TakeText(in, (b >> 2) % 6);
      std::string text = TakeText(in, in.Byte());
      if (Setter("orvella_desc_add_info", desc,
                 orvella_desc_add_info(desc, (b & 0x40) ? nullptr : tag.c_str(),
                                       (b & 0x80) ? nullptr : text.c_str())) == ORVELLA_OK)
        model.cppLayout = false;
      break;
    }
    case 1: {
      uint8_t s = in.Byte();
      std::string name = TakeText(in, in.Byte());
      if (Setter("orvella_desc_set_stream_name", desc,
                 orvella_desc_set_stream_name(desc, s % (model.streams() + 2u),
                                              (b & 0x80) ? nullptr : name.c_str())) == ORVELLA_OK)
        model.cppLayout = false;
      break;
    }
    default: {
      int order = static_cast<int8_t>(in.Byte()) % 4;
      unsigned int x = in.U16(), y = in.U16();
      if (Setter("orvella_desc_set_video_properties", desc,
                 orvella_desc_set_video_properties(desc, order, x, y)) == ORVELLA_OK)
        model.cppLayout = false;
    }
  }
}

void Describe(Input& in, orvella_desc* desc, Model& model) {
  for (uint32_t ops = in.Byte() % 12; ops > 0; --ops) {
    switch (in.Byte() % 8) {
      case 0:
      case 1:
        SetVideo(in, desc, model);
        break;
      case 2: {
        uint8_t type = in.Byte();
        uint32_t width = in.U16(), height = in.U16();
        int status = Setter("orvella_desc_set_video_type", desc,
                            orvella_desc_set_video_type(desc, type % 8, type >> 7, width, height));
        // Type 0 describes no video: only the frame period of audio.
        if (status == ORVELLA_OK && type % 8 != 0) model.video = true, model.fixedFrames = true;
        break;
      }
      case 3:
      case 4:
      case 5:
        AddAudio(in, desc, model);
        break;
      case 6:
        AddMetadata(in, desc, model);
        break;
      default: {
        // No description at all.
        int status = orvella_desc_set_video(nullptr, 0, 1, 1, 24, 25, 1, 0, nullptr, 0);
        ExpectKnown("orvella_desc_set_video", status);
        ExpectStatus(status == ORVELLA_ERR_INVALID_ARG, "a setter of no description", status);
      }
    }
  }
}

// --- One writer driven through the C interface, with the promises checked. ---

struct Chunk {
  uint32_t number;  // of its sample; dropped frames hold nothing
  uint32_t size;
  uint8_t stream;
  int key;  // 1 or 0; a dropped frame is no key frame
  // One of the dropped frames of a call that failed part way: in the file
  // or not.
  bool optional;
};

// The mirror's calls on this thread are not the primary's: the seam neither
// counts nor fails them.
struct Unseen {
  Unseen() { g_seam.passThrough = true; }
  ~Unseen() { g_seam.passThrough = false; }
};

class Driver {
 public:
  Driver(const orvella_desc* desc, const Model& model, bool openDml)
      : desc_(desc), model_(model), openDml_(openDml) {
    int status = orvella_writer_create(&writer_);
    ExpectKnown("orvella_writer_create", status);
    if (status != ORVELLA_OK || !writer_) Finding("orvella_writer_create failed");
  }
  ~Driver() {
    orvella_writer_release(writer_);
    orvella_writer_release(mirror_);
  }

  // Every later call also goes to a writer with a queue of this many bytes.
  void Mirror(orvella_u64 queueBytes) {
    if (orvella_writer_create(&mirror_) != ORVELLA_OK ||
        orvella_set_queue(mirror_, queueBytes, ORVELLA_QUEUE_WAIT) != ORVELLA_OK)
      Finding("a queued writer could not be made");
  }

  void set_desc(const orvella_desc* desc) { desc_ = desc; }

  // Opens the next of two files; the open one is completed first.
  void Open() {
    if (!desc_) return;
    // The mirror first, so that its file before is complete when this one's is checked.
    if (mirror_) {
      Unseen unseen;
      ExpectKnown("queued orvella_open", orvella_open(mirror_, MirrorPath(fileIndex_).c_str(), desc_));
    }
    std::string path = FilePath(fileIndex_++);
    uint64_t before = g_seam.calls;
    int status = orvella_open(writer_, path.c_str(), desc_);
    ExpectKnown("orvella_open", status);
    bool faultHere = FaultIn(before, g_seam.calls);
    // The last call of a successful open positions the new file at its
    // data offset; any earlier fault belongs to the completion of the file
    // before.
    bool openFault = faultHere && g_seam.failAt == g_seam.calls;
    bool nowOpen = status == ORVELLA_OK;
    if (status != ORVELLA_OK) {
      ExpectMessage("orvella_open", status);
      if (Tracing()) fprintf(stderr, "open: %d %s\n", status, orvella_writer_message(writer_));
      if (openFault)
        ExpectStatus(status == ORVELLA_ERR_OPEN || status == ORVELLA_ERR_IO,
                     "orvella_open whose call failed", status);
      else if (faultHere)
        ExpectStatus(status == ORVELLA_ERR_CLOSE, "orvella_open after a failed completion", status);
      else if (model_.streams() > 0)
        ExpectStatus(status == ORVELLA_ERR_UNSUPPORTED || status == ORVELLA_ERR_INVALID_ARG,
                     "orvella_open without a fault", status);
      // Whether a file is open now: the one before, refused untouched, or
      // the new one after a completion that failed.
      uint8_t byte = 0;
      nowOpen = orvella_write(writer_, 1000, &byte, 1, 0) == ORVELLA_ERR_INVALID_ARG;
      if (nowOpen && open_ && !faultHere) return;  // nothing was done
      if (nowOpen && !open_) Finding("orvella_open failed, yet a file is open");
    }
    if (open_) Completed(faultHere && !openFault);
    open_ = nowOpen;
    path_ = path;
    mirrorPath_ = MirrorPath(fileIndex_ - 1);
    firedAtOpen_ = g_seam.fired;
    accepted_.clear();
    noSegment_ = false;
  }

  void Write(uint32_t stream, uint32_t size, unsigned int flags, bool nullData) {
    std::unique_ptr<uint8_t[]> data(new uint8_t[size ? size : 1]);
    uint32_t number = next_++;
    FillSample(number, data.get(), size);
    if (mirror_) {
      Unseen unseen;
      MirrorWrite(stream, nullData ? nullptr : data.get(), size, flags);
    }
    uint64_t before = g_seam.calls;
    int status = orvella_write(writer_, stream, nullData ? nullptr : data.get(), size, flags);
    ExpectKnown("orvella_write", status);
    ++writes_;
    bytes_ += size;
    if (Tracing() > 1)
      fprintf(stderr, "write %u: stream %u size %u flags %x -> %d\n", number, stream, size, flags,
              status);
    const bool video = model_.isVideo(stream);
    int key = video && !model_.fixedFrames ? ((flags & ORVELLA_FLAG_DELTA) ? 0 : 1) : 1;
    if (!Common("orvella_write", status, stream, before, nullData || size == 0)) return;
    // Flags the interface does not define, a delta flag on audio and a
    // chunk the stream's format cannot hold may be refused; never ignored
    // silently (then the chunk is in the file as flagged).
    if (status == ORVELLA_ERR_INVALID_ARG || status == ORVELLA_ERR_UNSUPPORTED) {
      ExpectMessage("orvella_write", status);
      return;
    }
    Accepted("orvella_write", status, Chunk{number, size, static_cast<uint8_t>(stream), key, false});
  }

  void WriteDropped(uint32_t stream, uint32_t count) {
    if (mirror_) {
      Unseen unseen;
      ExpectKnown("queued orvella_write_dropped", orvella_write_dropped(mirror_, stream, count));
    }
    uint64_t before = g_seam.calls;
    orvella_u32 written = 0;
    int status = orvella_write_dropped_n(writer_, stream, count, &written);
    ExpectKnown("orvella_write_dropped", status);
    ++writes_;
    if (Tracing() > 1)
      fprintf(stderr, "dropped: stream %u count %u -> %d\n", stream, count, status);
    const Chunk dropped{0, 0, static_cast<uint8_t>(stream), 0, false};
    if (open_ && count > 1 && status == ORVELLA_ERR_IO && model_.isVideo(stream)) {
      // Each frame is a write of its own: those before the failing one
      // may be in the file.
      for (uint32_t i = 0; i + 1 < count; ++i) {
        accepted_.push_back(dropped);
        accepted_.back().optional = true;
      }
      return;
    }
    if (!Common("orvella_write_dropped", status, stream, before, count == 0)) return;
    if (!model_.isVideo(stream)) {
      ExpectStatus(status == ORVELLA_ERR_INVALID_ARG || status == ORVELLA_ERR_UNSUPPORTED,
                   "dropped frames of an audio stream", status);
      ExpectMessage("orvella_write_dropped", status);
      return;
    }
    if (status == ORVELLA_ERR_INVALID_ARG || status == ORVELLA_ERR_UNSUPPORTED) {
      ExpectMessage("orvella_write_dropped", status);
      return;
    }
    // A warning ends the run at the frame that brought it.
    uint32_t expected = count;
    if (ORVELLA_IS_WARNING(status)) {
      if (written == 0 || written > count) Finding("orvella_write_dropped_n: a warning's count");
      expected = written;
      if (written < count) ExpectMessage("orvella_write_dropped", status);
    } else if (status == ORVELLA_OK && written != count) {
      Finding("orvella_write_dropped_n counted a whole run wrongly");
    }
    for (uint32_t i = 0; i < expected; ++i) Accepted("orvella_write_dropped", status, dropped);
  }

  void Close() {
    if (mirror_) {
      Unseen unseen;
      ExpectKnown("queued orvella_close", orvella_close(mirror_));
    }
    uint64_t before = g_seam.calls;
    int status = orvella_close(writer_);
    ExpectKnown("orvella_close", status);
    bool faultHere = FaultIn(before, g_seam.calls);
    if (open_) {
      ExpectStatus(status == (faultHere ? ORVELLA_ERR_CLOSE : ORVELLA_OK), "orvella_close", status);
      if (status != ORVELLA_OK) ExpectMessage("orvella_close", status);
      Completed(faultHere);
    } else {
      ExpectStatus(status == ORVELLA_OK || status == ORVELLA_ERR_NOT_OPEN,
                   "orvella_close with no file open", status);
    }
    open_ = false;
  }

  void Flush() {
    if (mirror_) {
      Unseen unseen;
      ExpectKnown("queued orvella_flush", orvella_flush(mirror_));
    }
    uint64_t before = g_seam.calls;
    int status = orvella_flush(writer_);
    ExpectKnown("orvella_flush", status);
    if (!open_)
      ExpectStatus(status == ORVELLA_ERR_NOT_OPEN, "orvella_flush with no file open", status);
    else if (!FaultIn(before, g_seam.calls))
      ExpectStatus(status == ORVELLA_OK, "orvella_flush", status);
  }

  void Trace() const {
    if (!Tracing()) return;
    fprintf(stderr, "writes %u, files %u, chunks in the last %zu, calls %llu\n", writes_,
            fileIndex_, accepted_.size(), static_cast<unsigned long long>(g_seam.calls));
  }

  uint32_t writes() const { return writes_; }
  uint32_t files() const { return fileIndex_; }
  uint64_t bytes() const { return bytes_; }

 private:
  void ExpectMessage(const char* call, int status) const {
    const char* why = orvella_writer_message(writer_);
    if (!why || !*why)
      Finding(std::string(call) + ": status " + std::to_string(status) + " without a message");
  }

  // What every write promises whatever its stream; false when the chunk
  // was not written (and that was right).
  bool Common(const char* call, int status, uint32_t stream, uint64_t before, bool badArg) {
    if (!open_) {
      ExpectStatus(status == ORVELLA_ERR_NOT_OPEN, (std::string(call) + " with no file open").c_str(),
                   status);
      return false;
    }
    if (stream >= model_.streams() || badArg) {
      ExpectStatus(status == ORVELLA_ERR_INVALID_ARG,
                   (std::string(call) + " with a bad argument").c_str(), status);
      ExpectMessage(call, status);
      return false;
    }
    // A write that rolls over checkpoints the finished segment after its
    // own chunk: a fault there costs the chunk nothing.
    bool rollover = g_seam.calls - before > 4;
    if (FaultIn(before, g_seam.calls) && !(rollover && status != ORVELLA_ERR_IO)) {
      ExpectStatus(status == ORVELLA_ERR_IO, (std::string(call) + " whose call failed").c_str(),
                   status);
      return false;
    }
    return true;
  }

  void Accepted(const char* call, int status, const Chunk& chunk) {
    switch (status) {
      case ORVELLA_OK:
        break;
      case ORVELLA_WARN_FS_LIMIT:
        ExpectStatus(!g_seam.ntfs, "ORVELLA_WARN_FS_LIMIT on NTFS", status);
        break;
      case ORVELLA_WARN_AVI1_LIMIT:
        ExpectStatus(!openDml_, "ORVELLA_WARN_AVI1_LIMIT in an OpenDML file", status);
        break;
      case ORVELLA_ERR_NO_SEGMENT:
        ExpectStatus(openDml_, "ORVELLA_ERR_NO_SEGMENT in an AVI 1.0 file", status);
        noSegment_ = true;
        return;
      default:
        ExpectStatus(false, call, status);
    }
    if (noSegment_) Finding(std::string(call) + ": a chunk written after ORVELLA_ERR_NO_SEGMENT");
    accepted_.push_back(chunk);
  }

  static void ORVELLA_CALL Release(void* user, const void* data) {
    if (user != data) Finding("orvella_write_nocopy released another buffer");
    delete[] static_cast<uint8_t*>(user);
  }

  // The same call on the mirror, from a buffer of its own: copied, or lent
  // to the library every other call.
  void MirrorWrite(uint32_t stream, const uint8_t* data, uint32_t size, unsigned int flags) {
    if (data && (mirrorCalls_++ % 2) && size > 0) {
      uint8_t* lent = new uint8_t[size];
      memcpy(lent, data, size);
      int status = orvella_write_nocopy(mirror_, stream, lent, size, flags, Release, lent);
      ExpectKnown("queued orvella_write_nocopy", status);
      if (status != ORVELLA_OK && !ORVELLA_IS_WARNING(status)) delete[] lent;
      return;
    }
    ExpectKnown("queued orvella_write", orvella_write(mirror_, stream, data, size, flags));
  }

  // The file just completed; closeFault: one of its close-time calls failed.
  void Completed(bool closeFault) {
    if (Tracing() && closeFault) fprintf(stderr, "file not checked: a close-time call failed\n");
    if (closeFault) return;
    std::vector<uint8_t> file = ReadFile(path_);
    if (mirror_ && g_seam.fired == firedAtOpen_ && !noSegment_ && ReadFile(mirrorPath_) != file)
      Finding("the queued writer wrote another file");
    // ORVELLA_FUZZ_KEEP=PATH keeps a copy of each file checked, to look at.
    if (const char* keep = getenv("ORVELLA_FUZZ_KEEP")) {
      if (FILE* out = fopen(keep, "wb")) {
        fwrite(file.data(), 1, file.size(), out);
        fclose(out);
      }
    }
    bool optionalOnly = true;
    for (const Chunk& c : accepted_) optionalOnly &= c.optional;
    if (accepted_.empty() && !file.empty()) Finding("a file without chunks is not empty");
    if (optionalOnly && file.empty()) return;
    // Strict only for the C++ interface's own files, all of key frames.
    bool strict = model_.cppLayout;
    for (const Chunk& c : accepted_) strict &= c.key == 1;
    std::vector<int> keys;
    avicheck::Options options = avicheck::FormatLevel();
    options.listChunks = true;
    options.onChunk = [&](const avicheck::ChunkRow& row) { keys.push_back(row.key); };
    avicheck::ByteView view(file.data(), file.size());
    avicheck::Report report = avicheck::Check(view, options);
    if (!report.valid) Finding("validator: " + report.problem);
    if (strict) {
      avicheck::Report layout = avicheck::Check(view, avicheck::Options());
      if (!layout.valid) Finding("validator (strict): " + layout.problem);
    }
    if (Tracing()) fprintf(stderr, "file of %u segments%s\n", report.segments, strict ? ", strict" : "");
    if (noSegment_ && report.segments != 1022)
      Finding("ORVELLA_ERR_NO_SEGMENT in a file of " + std::to_string(report.segments) +
              " segments");
    const std::vector<uint32_t> idx1 = orvella_test::Idx1Flags(file.data(), file.size());
    if (idx1.size() > report.chunks.size()) Finding("idx1 lists more chunks than the file holds");
    // Empty chunks (dropped frames) are all alike: between two chunks with
    // data, the file must hold at least the empty ones acknowledged and at
    // most as many more as failed calls may have left.
    size_t r = 0;
    auto checkKey = [&](size_t at, int key) {
      const std::string which = "chunk " + std::to_string(at);
      if (keys[at] != key) Finding(which + ": the index says key " + std::to_string(keys[at]));
      if (at < idx1.size() && ((idx1[at] & orvella_test::kAviifKeyFrame) != 0) != (key == 1))
        Finding(which + ": idx1 flags " + std::to_string(idx1[at]));
    };
    size_t empties = 0, optional = 0;
    for (size_t c = 0; c <= accepted_.size(); ++c) {
      if (c < accepted_.size() && accepted_[c].size == 0) {
        ++(accepted_[c].optional ? optional : empties);
        continue;
      }
      size_t found = 0;
      for (; r < report.chunks.size() && report.chunks[r].size == 0; ++r, ++found) {
        if (!model_.isVideo(report.chunks[r].stream))
          Finding("chunk " + std::to_string(r) + ": an empty chunk of an audio stream");
        checkKey(r, 0);
      }
      if (found < empties || found > empties + optional)
        Finding(std::to_string(found) + " empty chunks before chunk " + std::to_string(r) +
                " for " + std::to_string(empties) + " dropped frames written and " +
                std::to_string(optional) + " that may be");
      empties = optional = 0;
      if (c == accepted_.size()) break;
      const Chunk& s = accepted_[c];
      const std::string which = "chunk " + std::to_string(r);
      if (r == report.chunks.size()) Finding(which + " is missing");
      const avicheck::ChunkRef& chunk = report.chunks[r];
      if (chunk.stream != s.stream || chunk.size != s.size)
        Finding(which + " has the wrong stream or size");
      if (chunk.dataOffset + s.size > file.size() ||
          !HoldsSample(&file[chunk.dataOffset], s.number, s.size))
        Finding(which + " holds other bytes");
      checkKey(r, s.key);
      ++r;
    }
    if (r != report.chunks.size())
      Finding(std::to_string(report.chunks.size()) + " chunks, more than written");
  }

  const orvella_desc* desc_;
  Model model_;
  bool openDml_;
  orvella_writer* writer_ = nullptr;
  orvella_writer* mirror_ = nullptr;
  uint32_t mirrorCalls_ = 0;
  uint64_t firedAtOpen_ = 0;
  std::string mirrorPath_;
  bool open_ = false;
  std::string path_;
  uint32_t fileIndex_ = 0;
  std::vector<Chunk> accepted_;
  bool noSegment_ = false;
  uint32_t next_ = 0, writes_ = 0;
  uint64_t bytes_ = 0;
};

const uint32_t kMaxWrites = 40000;
const uint64_t kMaxBytes = 4u << 20;
const uint32_t kMaxFiles = 8;

unsigned int DecodeFlags(Input& in) {
  uint8_t b = in.Byte();
  if (b < 128) return b & ORVELLA_FLAG_DELTA;
  if (b < 250) return ORVELLA_FLAG_DELTA;
  return in.U32();  // undefined bits too
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const uint8_t flags = in.Byte();
  const bool openDml = flags & 1;
  g_seam = Seam();
  g_seam.ntfs = !(flags & 2);
  g_seam.shortWrite = flags & 4;
  const bool releaseDescEarly = flags & 16;

  int version = 0;
  if (orvella_version(&version) != ORVELLA_OK || version != ORVELLA_C_VERSION)
    Finding("orvella_version");
  ExpectKnown("orvella_version(null)", orvella_version(nullptr));
  if (strcmp(orvella_errstr(-1 - flags), "unknown status") != 0) Finding("orvella_errstr(-1)");

  orvella_desc* desc = nullptr;
  int status = orvella_desc_create(&desc, openDml ? 1 : 0);
  if (status != ORVELLA_OK || !desc) Finding("orvella_desc_create");
  if (*orvella_desc_message(desc) != 0) Finding("a new description has a message");
  Model model;
  Describe(in, desc, model);
  if (flags & 8) g_seam.failAt = 1 + in.U16();

  {
    Driver driver(desc, model, openDml);
    if (flags & 32) ExpectKnown("orvella_set_durability", orvella_set_durability(nullptr, 1));
    if (flags & 64) driver.Mirror(4096u << (in.Byte() % 8));
    driver.Open();
    // The description was copied at open: later files are opened with
    // none, and a file open must not need it.
    if (releaseDescEarly) {
      orvella_desc_release(desc);
      desc = nullptr;
      driver.set_desc(nullptr);
    }
    uint32_t lastStream = 0, lastSize = 1;
    unsigned int lastFlags = 0;
    for (uint32_t ops = 0; !in.empty() && ops < 4096; ++ops) {
      if (driver.writes() >= kMaxWrites || driver.bytes() >= kMaxBytes) break;
      uint8_t op = in.Byte();
      switch (op % 8) {
        case 5: {  // a run of the last chunk; long runs are rare
          uint8_t b = in.Byte();
          uint32_t count = b < 250 ? 1u + b : (b - 249u) * 3000u;
          for (uint32_t i = 0;
               i < count && driver.writes() < kMaxWrites && driver.bytes() < kMaxBytes; ++i)
            driver.Write(lastStream, lastSize, (i % 12) ? lastFlags : 0, false);
          break;
        }
        case 3: {  // one of the next few calls fails or writes short
          uint8_t b = in.Byte();
          g_seam.failAt = g_seam.calls + 1 + b % 8;
          g_seam.shortWrite = b & 0x80;
          break;
        }
        case 4: {
          uint8_t b = in.Byte();
          if (b < 128)
            driver.WriteDropped(b % (model.streams() + 1u), b < 96 ? 1 : in.Byte() % 8);
          else if (b < 192)
            driver.Write(in.Byte() % (model.streams() + 1u), DecodeSize(in), 0, true);
          else if (b < 224)
            driver.Flush();
          else
            ExpectKnown("orvella_set_durability",
                        orvella_set_durability(nullptr, b & 1));
          break;
        }
        case 6:
          driver.Close();
          if (driver.files() < kMaxFiles) driver.Open();
          break;
        case 7:
          if (driver.files() < kMaxFiles) driver.Open();
          break;
        default: {
          uint8_t s = in.Byte();
          lastStream = (op & 0x80) ? s : s % (model.streams() + 1u);
          lastSize = DecodeSize(in);
          lastFlags = DecodeFlags(in);
          driver.Write(lastStream, lastSize, lastFlags, false);
        }
      }
    }
    driver.Close();
    driver.Trace();
  }
  orvella_desc_release(desc);
  return 0;
}
