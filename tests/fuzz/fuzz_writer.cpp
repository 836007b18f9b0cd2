// libFuzzer target: the input is a stream description and a program of
// Open, Write and Close calls (stream indexes in and out of range, sizes
// from 0 up, long runs of one sample that force rollovers, failing or short
// I/O calls placed among them). Every result is checked against what the
// writer promises, and every closed file must pass the validator and hold
// exactly the samples whose Write said they were written. Any mismatch
// aborts: a finding.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "avi_check.h"
#include "orvella.h"
#include "writer_fuzz_support.h"

namespace {

using namespace writer_fuzz;

struct Sample {
  uint32_t number;
  uint32_t size;
  uint8_t stream;
};

// --- One writer driven through its interface, with the promises checked. ---

class Driver {
 public:
  Driver(Orvella::Param* param, uint8_t streams, bool openDml, bool narrow)
      : param_(param),
        streams_(streams),
        openDml_(openDml),
        narrow_(narrow),
        writer_(CreateOrvella()) {
    if (!writer_) Finding("CreateOrvella returned null");
  }
  ~Driver() {
    Close();
    writer_->Release();
  }

  // Opens the next of two files; the open one is completed first.
  void Open() {
    std::string path = FilePath(fileIndex_++);
    uint64_t before = g_seam.calls;
    bool opened;
    if (narrow_) {
      opened = writer_->Open(path.c_str(), *param_);
    } else {
      std::wstring wide(path.begin(), path.end());
      opened = writer_->Open(wide.c_str(), *param_);
    }
    bool faultHere = FaultIn(before, g_seam.calls);
    // Open's last call positions the new file at its data offset.
    bool openFault = faultHere && g_seam.failAt == g_seam.calls;
    if (open_) Completed(true, faultHere && !openFault);
    if (opened == openFault)
      Finding(opened ? "Open true though its positioning failed" : "Open false without a fault");
    open_ = opened;
    path_ = path;
    accepted_.clear();
    noSegment_ = false;
  }

  void Write(uint8_t stream, uint32_t size, bool nullData) {
    std::unique_ptr<uint8_t[]> data(new uint8_t[size ? size : 1]);
    uint32_t number = next_++;
    FillSample(number, data.get(), size);
    uint64_t before = g_seam.calls, seeksBefore = g_seam.seeks;
    uint32_t result = writer_->Write(nullData ? nullptr : data.get(), size, stream);
    bool faultHere = FaultIn(before, g_seam.calls);
    ++writes_;
    ++resultCounts_[result < 8 ? result : 7];
    if (Tracing() > 1)
      fprintf(stderr, "write %u: stream %u size %u -> %u, calls %llu..%llu, seeks %llu%s\n", number,
              stream, size, result, static_cast<unsigned long long>(before),
              static_cast<unsigned long long>(g_seam.calls),
              static_cast<unsigned long long>(g_seam.seeks - seeksBefore),
              faultHere ? ", fault" : "");
    bytes_ += size;
    if (!open_) {
      Expect(result == ORVELLA_NOT_OPEN, "Write without an open file", result);
      return;
    }
    if (stream >= streams_ || nullData || size == 0) {
      Expect(result == ORVELLA_INVALID_ARG, "Write with a bad argument", result);
      return;
    }
    // A Write that rolls over (more calls than a chunk and a repositioning)
    // checkpoints the finished segment after its own chunk: a fault there
    // costs the sample nothing, and the closed file must then hold it.
    bool rollover = g_seam.calls - before > 4;
    if (faultHere && !(rollover && result != ORVELLA_WRITE_FAILED)) {
      Expect(result == ORVELLA_WRITE_FAILED, "Write whose call failed", result);
      return;
    }
    switch (result) {
      case ORVELLA_WRITTEN:
        break;
      case ORVELLA_FS_LIMIT:
        Expect(!g_seam.ntfs, "result 3 on NTFS", result);
        break;
      case ORVELLA_AVI1_LIMIT:
        Expect(!openDml_, "result 4 in an OpenDML file", result);
        break;
      case ORVELLA_NO_SEGMENT:
        // The file must then hold 1022 segments (checked when it is complete).
        Expect(openDml_, "result 5 in an AVI 1.0 file", result);
        noSegment_ = true;
        return;
      default:
        Expect(false, "Write", result);
    }
    Expect(!noSegment_, "a sample written after result 5", result);
    accepted_.push_back(Sample{number, size, stream});
  }

  void Close() {
    uint64_t before = g_seam.calls;
    bool closed = writer_->Close();
    bool faultHere = FaultIn(before, g_seam.calls);
    if (closed == faultHere)
      Finding(closed ? "Close true though a close-time write failed"
                     : "Close false though every close-time write succeeded");
    if (open_) Completed(closed, faultHere);
    open_ = false;
  }

  void Trace() const {
    if (!Tracing()) return;
    fprintf(stderr, "writes %u, files %u, results", writes_, fileIndex_);
    for (int r = 0; r < 8; ++r) fprintf(stderr, " %d:%u", r, resultCounts_[r]);
    fprintf(stderr, ", calls %llu\n", static_cast<unsigned long long>(g_seam.calls));
  }

  uint32_t writes() const { return writes_; }
  uint32_t files() const { return fileIndex_; }
  uint64_t bytes() const { return bytes_; }

 private:
  static void Expect(bool ok, const char* what, uint32_t result) {
    if (!ok) Finding(std::string(what) + ": result " + std::to_string(result));
  }

  // The file just completed; closeFault: one of its close-time writes failed.
  void Completed(bool, bool closeFault) {
    if (Tracing() && closeFault) fprintf(stderr, "file not checked: a close-time call failed\n");
    if (closeFault) return;
    std::vector<uint8_t> file = ReadFile(path_);
    if (accepted_.empty()) {
      if (!file.empty()) Finding("a file without samples is not empty");
      return;
    }
    avicheck::Report report = avicheck::Check(file.data(), file.size());
    if (!report.valid) Finding("validator: " + report.problem);
    if (Tracing()) fprintf(stderr, "file of %u segments\n", report.segments);
    if (noSegment_ && report.segments != 1022)
      Finding("result 5 in a file of " + std::to_string(report.segments) + " segments");
    if (report.chunks.size() != accepted_.size())
      Finding(std::to_string(report.chunks.size()) + " chunks for " +
              std::to_string(accepted_.size()) + " samples written");
    for (size_t c = 0; c < accepted_.size(); ++c) {
      const avicheck::ChunkRef& chunk = report.chunks[c];
      const Sample& s = accepted_[c];
      if (chunk.stream != s.stream || chunk.size != s.size)
        Finding("chunk " + std::to_string(c) + " has the wrong stream or size");
      if (chunk.dataOffset + s.size > file.size() ||
          !HoldsSample(&file[chunk.dataOffset], s.number, s.size))
        Finding("chunk " + std::to_string(c) + " holds other bytes");
    }
  }

  Orvella::Param* param_;
  uint8_t streams_;
  bool openDml_, narrow_;
  IOrvella* writer_;
  bool open_ = false;
  std::string path_;
  uint32_t fileIndex_ = 0;
  std::vector<Sample> accepted_;
  bool noSegment_ = false;
  uint32_t next_ = 0, writes_ = 0;
  uint32_t resultCounts_[8] = {};
  uint64_t bytes_ = 0;
};

const uint32_t kMaxWrites = 40000;
const uint64_t kMaxBytes = 4u << 20;
const uint32_t kMaxFiles = 8;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  uint8_t flags = in.Byte();
  const bool openDml = flags & 1, ntsc = flags & 2;
  g_seam = Seam();
  g_seam.ntfs = !(flags & 4);
  g_seam.shortWrite = flags & 16;
  const bool narrow = flags & 32;
  const uint8_t media = in.Byte() % 8;
  const uint32_t scale = flags & 64 ? 64 : 1;
  const uint32_t width = in.Byte() * scale, height = in.Byte() * scale;

  Orvella::Param* param =
      CreateParam(static_cast<Orvella::MediaType>(media), ntsc, width, height, openDml);
  if (!param) Finding("CreateParam returned null");
  uint32_t audio = 0;
  for (uint32_t k = in.Byte() % 4; k > 0; --k) {
    uint8_t kind = in.Byte();
    uint16_t channels = in.Byte() % 9;
    uint16_t bits = (kind & 2) ? static_cast<uint16_t>(8 * (1 + (kind >> 6))) : in.Byte();
    uint32_t rate = DecodeRate(in);
    uint32_t chunkRate = DecodeChunkRate(in);
    bool added;
    if (kind & 1) {
      WAVEFORMATEXTENSIBLE x;
      memset(&x, 0, sizeof x);
      x.Format.wFormatTag = (kind & 4) ? 0xFFFE : static_cast<uint16_t>(in.U16());
      x.Format.nChannels = channels;
      x.Format.nSamplesPerSec = rate;
      x.Format.wBitsPerSample = bits;
      x.Format.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
      x.Format.nAvgBytesPerSec = rate * x.Format.nBlockAlign;
      x.Format.cbSize = (kind & 8) ? 22 : in.Byte();
      x.Samples.wValidBitsPerSample = bits;
      x.dwChannelMask = in.U32();
      added = param->SetMultiChannelAudioParam(&x, chunkRate);
    } else {
      added = param->SetAudioParam(channels, rate, bits, chunkRate);
    }
    audio += added;
  }
  if (param->GetStreamInfo().audioCount != audio) Finding("audio stream count");
  const uint8_t streams = static_cast<uint8_t>(audio + (media != 0));
  if (flags & 8) g_seam.failAt = 1 + in.U16();

  {
    Driver driver(param, streams, openDml, narrow);
    driver.Open();
    uint8_t lastStream = 0;
    uint32_t lastSize = 1;
    for (uint32_t ops = 0; !in.empty() && ops < 4096; ++ops) {
      if (driver.writes() >= kMaxWrites || driver.bytes() >= kMaxBytes) break;
      uint8_t op = in.Byte();
      switch (op % 8) {
        case 5: {  // a run of the last sample; long runs are rare
          uint8_t b = in.Byte();
          uint32_t count = b < 250 ? 1u + b : (b - 249u) * 3000u;
          for (uint32_t i = 0;
               i < count && driver.writes() < kMaxWrites && driver.bytes() < kMaxBytes; ++i)
            driver.Write(lastStream, lastSize, false);
          break;
        }
        case 3: {  // one of the next few calls fails or writes short
          uint8_t b = in.Byte();
          g_seam.failAt = g_seam.calls + 1 + b % 8;
          g_seam.shortWrite = b & 0x80;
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
          lastStream = (op & 0x80) ? s : static_cast<uint8_t>(s % (streams + 1u));
          lastSize = DecodeSize(in);
          driver.Write(lastStream, lastSize, op % 8 == 4 && (op & 0x40));
        }
      }
    }
    driver.Trace();
  }
  param->Release();
  return 0;
}
