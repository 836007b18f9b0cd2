/*
 * Lays out a fixed sequence of video, audio and dropped-frame calls, with the data and the
 * expected chunk of each. MakeSteps fills one table per flavour; writing a step, making its bytes
 * and listing the expected chunks look it up by the same step number, so they agree on stream,
 * size and flags. The description must add its streams in the order of the table's stream numbers.
 */
#include "compressed_capture.h"

#include <string.h>

namespace reliability {
namespace {

const uint32_t kVideo = 0, kMp3 = 1, kRollover = 2;

// An avcC record as an encoder hands it over: version, profile, level,
// one SPS and one PPS, 40 bytes in all.
const uint8_t kCodecData[40] = {0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0x00, 0x17, 0x67, 0x64,
                                0x00, 0x1F, 0xAC, 0xD9, 0x40, 0x44, 0x04, 0x9B, 0x01, 0x10,
                                0x00, 0x00, 0x03, 0x00, 0x10, 0x00, 0x00, 0x03, 0x03, 0x20,
                                0xF1, 0x83, 0x19, 0x60, 0x01, 0x00, 0x04, 0x68, 0xEB, 0xE3};

// MPEGLAYER3WAVEFORMAT: 44.1 kHz stereo at a nominal 128 kbit/s, frames of
// 418 bytes with padding off (VBR frames vary around that).
const uint8_t kMp3Format[30] = {0x55, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x80, 0x3E,
                                0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x01, 0x00,
                                0x02, 0x00, 0x00, 0x00, 0xA2, 0x01, 0x01, 0x00, 0x71, 0x05};

// OpenDML: chunks four times as large, so that few steps fill a segment.
std::vector<CompressedStep> MakeSteps(uint32_t count, bool openDml) {
  std::vector<CompressedStep> steps;
  const uint32_t scale = openDml ? 4 : 1;
  uint32_t frame = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Tested first, so step 74, which is also 2 modulo 3, goes to the rollover stream.
    if (openDml && i % 25 == 24) {
      steps.push_back(CompressedStep{kRollover, 1 + (i * 31) % 200, 0});
    } else if (i % 3 == 2) {
      steps.push_back(CompressedStep{kMp3, scale * 104 + (i * 53) % 314, 0});
    } else if (frame == 7 || frame == 60) {
      // Without this the count would stay at 7 and every later video step would be a dropped
      // frame.
      ++frame;
      steps.push_back(CompressedStep{kVideo, 0, 0});
    } else if (frame++ % 10 == 0) {
      // Every tenth frame is a key frame, but the branch above takes frame 60, so the OpenDML
      // capture goes from key frame 50 to 70.
      steps.push_back(CompressedStep{kVideo, scale * 200 + (i * 37) % 301, 0});
    } else {
      // The leading 1 keeps a delta frame from size 0, which would mean a dropped frame; step 1
      // gives 1 + 110 = 111 bytes.
      steps.push_back(CompressedStep{kVideo, 1 + (i * 97 + 13) % (scale * 150), ORVELLA_FLAG_DELTA});
    }
  }
  return steps;
}

}  // namespace

const std::vector<CompressedStep>& CompressedSteps(bool openDml) {
  // The first call builds both tables, whichever flavour it asks for. That allocates, so a test
  // that counts allocations has to call this before it arms the allocator.
  static const std::vector<CompressedStep> avi1 = MakeSteps(kCompressedAvi1Steps, false);
  static const std::vector<CompressedStep> openDmlSteps =
      MakeSteps(kCompressedOpenDmlSteps, true);
  return openDml ? openDmlSteps : avi1;
}

std::vector<uint8_t> CompressedBytes(uint32_t i, bool openDml) {
  return PatternBytes(i, CompressedSteps(openDml)[i].size);
}

int MakeCompressedDesc(bool openDml, orvella_desc** desc) {
  *desc = nullptr;
  orvella_desc* d = nullptr;
  int status = orvella_desc_create(&d, openDml ? 1 : 0);
  if (status != ORVELLA_OK) return status;
  status = orvella_desc_set_video(d, ORVELLA_FOURCC('H', '2', '6', '4'), 64, 36, 24, 25, 1, 0,
                                  kCodecData, sizeof kCodecData);
  // 44100 samples a second at 1152 a frame make 38281 whole frames in 1000 s.
  if (status == ORVELLA_OK)
    status = orvella_desc_add_audio(d, kMp3Format, sizeof kMp3Format, 1152, 44100000 / 1152);
  // 2147422 bytes a second over 1000 s is 2147422000, 61648 short of 2^31.
  if (status == ORVELLA_OK && openDml) status = orvella_desc_add_pcm(d, 1, 2147422, 8, 1);
  if (status != ORVELLA_OK) {
    orvella_desc_release(d);
    return status;
  }
  *desc = d;
  return ORVELLA_OK;
}

int WriteCompressedStep(orvella_writer* writer, uint32_t i, const std::vector<uint8_t>& bytes,
                        bool openDml) {
  const CompressedStep& s = CompressedSteps(openDml)[i];
  if (s.size == 0) return orvella_write_dropped(writer, s.stream, 1);
  // The length comes from the table, so bytes must hold at least s.size.
  return orvella_write(writer, s.stream, bytes.data(), s.size, s.flags);
}

std::vector<ExpectedChunk> CompressedChunks(const std::vector<uint32_t>& accepted, bool openDml) {
  std::vector<ExpectedChunk> chunks;
  for (uint32_t i : accepted) {
    // Audio steps carry no delta flag, so their chunks are expected as key.
    const CompressedStep& s = CompressedSteps(openDml)[i];
    // A dropped frame is no key frame: readers repeat the one before.
    int key = s.size == 0 || (s.flags & ORVELLA_FLAG_DELTA) ? 0 : 1;
    chunks.push_back(ExpectedChunk{s.stream, CompressedBytes(i, openDml), key});
  }
  return chunks;
}

}  // namespace reliability
