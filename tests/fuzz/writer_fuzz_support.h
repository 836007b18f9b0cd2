// What the writer fuzz targets share: the OS seam with one injected fault,
// the reading of the input, the files in a memory-backed folder, and the
// sample bytes that tell chunks apart.
#ifndef ORVELLA_TESTS_FUZZ_WRITER_FUZZ_SUPPORT_H
#define ORVELLA_TESTS_FUZZ_WRITER_FUZZ_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace writer_fuzz {

// --- The OS seam: ample free space, a chosen volume type, one fault. ---

struct Seam {
  uint64_t calls = 0;
  uint64_t seeks = 0;
  uint64_t failAt = 0;  // 0: no call fails
  bool shortWrite = false;
  bool ntfs = true;
  uint64_t fired = 0;  // faults that struck
  bool passThrough = false;  // while set, calls are neither counted nor failed
};
extern Seam g_seam;

// Whether the call numbered failAt lies in (after, upTo].
inline bool FaultIn(uint64_t after, uint64_t upTo) {
  return g_seam.failAt > after && g_seam.failAt <= upTo;
}

// Makes the folder for a.avi and b.avi (removed at exit) and installs the
// seam; from LLVMFuzzerInitialize.
void Initialize();
// The folder's file a.avi (index even) or b.avi (odd).
std::string FilePath(uint32_t index);
// The files of the queued mirror writer: qa.avi, qb.avi. The seam neither
// counts nor fails calls made off the fuzzer's own thread (the queue's).
std::string MirrorPath(uint32_t index);

// --- Reading the input; past its end every byte is 0. ---

class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), left_(size) {}
  bool empty() const { return left_ == 0; }
  size_t left() const { return left_; }
  uint8_t Byte() {
    if (left_ == 0) return 0;
    --left_;
    return *p_++;
  }
  uint32_t U16() { return Byte() | (static_cast<uint32_t>(Byte()) << 8); }
  uint32_t U32() { return U16() | (U16() << 16); }
  // Up to n bytes of the input itself.
  const uint8_t* Take(size_t n, size_t* taken) {
    *taken = n < left_ ? n : left_;
    const uint8_t* at = p_;
    p_ += *taken;
    left_ -= *taken;
    return at;
  }

 private:
  const uint8_t* p_;
  size_t left_;
};

[[noreturn]] void Finding(const std::string& what);

// --- Samples: distinctive bytes, so a misplaced chunk cannot pass. ---

const uint32_t kMaxSampleSize = 1u << 20;

// The data of sample n: its number, then a stretch of a fixed pattern that
// starts at a place given by n.
void FillSample(uint32_t n, uint8_t* out, uint32_t size);
bool HoldsSample(const uint8_t* data, uint32_t n, uint32_t size);

std::vector<uint8_t> ReadFile(const std::string& path);

// Sample sizes from 0 up, mostly small.
uint32_t DecodeSize(Input& in);
// Audio sample rates: the usual ones, some whose declared chunks nearly
// fill a segment, and any.
uint32_t DecodeRate(Input& in);
// Chunks per 1000 s: one per frame, one per 1000 s, or some thousands.
uint32_t DecodeChunkRate(Input& in);

// ORVELLA_FUZZ_TRACE=1 prints what each input did, for checking seeds.
// 2: every write as well.
int Tracing();

}  // namespace writer_fuzz

#endif
