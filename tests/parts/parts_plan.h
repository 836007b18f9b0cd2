// Recordings for the tests of parts and pre-roll: a description and the
// host's calls, the same for the split recording, the unsplit capture and
// the killed child.
#ifndef ORVELLA_TESTS_PARTS_PARTS_PLAN_H
#define ORVELLA_TESTS_PARTS_PARTS_PLAN_H

#include <stdint.h>

#include <string>
#include <vector>

#include "orvella_c.h"

namespace parts_test {

enum class Video { kDv, kMjpeg, kH264, kYuy2 };

struct Audio {
  unsigned channels, rate, bits;
  // Sample frames a chunk; 0: one chunk per video frame, as many as its
  // period holds (the NTSC cadence).
  uint32_t chunk;
  uint32_t untilFrame = 0;  // the stream stops after this frame's audio; 0: never
};

struct Case {
  const char* name;
  Video video;
  bool ntsc;
  uint32_t keyEvery;  // H.264: a key frame every keyEvery frames
  std::vector<Audio> audio;
  uint32_t frames;
  uint32_t dropEvery;  // every dropEvery-th frame (from 5) dropped; 0 none
  bool audioFirst;     // each frame's audio before the frame
  uint64_t maxBytes, maxMs;
};

struct Call {
  unsigned stream;
  uint32_t size;  // 0: a dropped frame
  unsigned flags;
};

inline uint32_t RateNum(const Case& c) { return c.ntsc ? 30000 : 25; }
inline uint32_t RateDen(const Case& c) { return c.ntsc ? 1001 : 1; }
inline uint32_t BlockOf(const Audio& a) { return a.channels * a.bits / 8; }

inline int Describe(const Case& c, orvella_desc* d) {
  int rc = ORVELLA_OK;
  switch (c.video) {
    case Video::kDv:
      rc = orvella_desc_set_video_type(d, ORVELLA_TYPE_DV, c.ntsc, 720, 480);
      break;
    case Video::kYuy2:
      rc = orvella_desc_set_video(d, ORVELLA_FOURCC('Y', 'U', 'Y', '2'), 64, 48, 16, RateNum(c),
                                  RateDen(c), 64 * 48 * 2, 0, 0);
      break;
    case Video::kMjpeg:
      rc = orvella_desc_set_video(d, ORVELLA_FOURCC('M', 'J', 'P', 'G'), 320, 240, 24, RateNum(c),
                                  RateDen(c), 0, 0, 0);
      break;
    case Video::kH264:
      rc = orvella_desc_set_video(d, ORVELLA_FOURCC('H', '2', '6', '4'), 320, 240, 24, RateNum(c),
                                  RateDen(c), 0, 0, 0);
      break;
  }
  for (const Audio& a : c.audio)
    if (rc == ORVELLA_OK) rc = orvella_desc_add_pcm(d, a.channels, a.rate, a.bits, 0);
  return rc;
}

inline uint32_t FrameSize(const Case& c, uint32_t i, bool key) {
  switch (c.video) {
    case Video::kDv:
      return c.ntsc ? 120000 : 144000;
    case Video::kYuy2:
      return 64 * 48 * 2;
    case Video::kMjpeg:
      return 3000 + (i * 37) % 1500;
    default:
      return key ? 9000 + (i * 13) % 700 : 1200 + (i * 37) % 900;
  }
}

inline bool Dropped(const Case& c, uint32_t i) {
  return c.dropEvery && i >= 5 && (i - 5) % c.dropEvery == 0;
}

inline std::vector<Call> Plan(const Case& c) {
  std::vector<Call> calls;
  std::vector<uint64_t> emitted(c.audio.size(), 0);
  auto audio = [&](uint32_t frame) {
    for (size_t k = 0; k < c.audio.size(); ++k) {
      const Audio& a = c.audio[k];
      if (a.untilFrame && frame >= a.untilFrame) continue;
      uint64_t due = uint64_t(frame + 1) * a.rate * RateDen(c) / RateNum(c);
      if (a.chunk == 0) {
        calls.push_back({unsigned(k + 1), uint32_t(due - emitted[k]) * BlockOf(a), 0});
        emitted[k] = due;
        continue;
      }
      // Chunks of their own size: ahead of the video when they come first.
      while (c.audioFirst ? emitted[k] < due : emitted[k] + a.chunk <= due) {
        calls.push_back({unsigned(k + 1), a.chunk * BlockOf(a), 0});
        emitted[k] += a.chunk;
      }
    }
  };
  for (uint32_t i = 0; i < c.frames; ++i) {
    if (c.audioFirst) audio(i);
    bool key = c.video != Video::kH264 || i % c.keyEvery == 0;
    if (Dropped(c, i) && !key)
      calls.push_back({0, 0, ORVELLA_FLAG_DELTA});
    else
      calls.push_back({0, FrameSize(c, i, key), key ? 0u : unsigned(ORVELLA_FLAG_DELTA)});
    if (!c.audioFirst) audio(i);
  }
  return calls;
}

// The bytes of call i, the same whoever writes them.
inline std::vector<uint8_t> Bytes(size_t i, uint32_t size) {
  std::vector<uint8_t> b(size);
  uint32_t x = uint32_t(i) * 2654435761u + 12345u;
  for (uint32_t k = 0; k < size; ++k) {
    x = x * 1103515245u + 12345u;
    b[k] = uint8_t(x >> 24);
  }
  return b;
}

inline int Put(orvella_writer* w, const std::vector<Call>& calls, size_t i) {
  const Call& c = calls[i];
  if (c.size == 0) return orvella_write_dropped(w, 0, 1);
  std::vector<uint8_t> b = Bytes(i, c.size);
  return orvella_write(w, c.stream, b.data(), c.size, c.flags);
}

// Recordings of every kind the issue names; split by time, size or both.
inline std::vector<Case> Table() {
  const Audio stereo48{2, 48000, 16, 0}, mono32{1, 32000, 16, 0}, odd{2, 44100, 16, 1000},
      six{6, 48000, 16, 0};
  return {
      // name, video, ntsc, keyEvery, audio, frames, dropEvery, audioFirst, bytes, ms
      {"DvNtsc", Video::kDv, true, 0, {stereo48}, 100, 0, false, 0, 1000},
      {"MjpegPalBySize", Video::kMjpeg, false, 0, {stereo48}, 150, 0, true, 200000, 0},
      {"H264KeyEverySecond", Video::kH264, false, 25, {stereo48}, 160, 0, false, 0, 2000},
      {"H264KeyEveryTwoSeconds", Video::kH264, true, 60, {stereo48}, 300, 0, true, 0, 3000},
      {"H264BySizeAndTime", Video::kH264, false, 50, {stereo48}, 300, 0, false, 1200000, 5000},
      {"RawNtscAudio", Video::kYuy2, true, 0, {stereo48}, 130, 0, false, 0, 1000},
      {"RawPalAudio", Video::kYuy2, false, 0, {stereo48}, 110, 0, true, 0, 1000},
      {"SeveralAudioStreams",
       Video::kYuy2,
       true,
       0,
       {stereo48, mono32, six},
       100,
       0,
       false,
       0,
       1000},
      {"AudioChunksOfTheirOwnSize", Video::kMjpeg, true, 0, {odd, stereo48}, 120, 0, true, 0, 1000},
      {"AudioOwnSizeBehindTheVideo", Video::kH264, false, 10, {odd}, 120, 0, false, 0, 1000},
      {"DroppedFrames", Video::kH264, false, 25, {stereo48}, 150, 4, false, 0, 2000},
      {"DroppedRawFrames", Video::kYuy2, true, 0, {stereo48}, 100, 3, true, 0, 1000},
      // A stream that stops: the part that waits for it is closed a part later.
      {"AudioStreamThatStops",
       Video::kYuy2,
       false,
       0,
       {stereo48, {1, 32000, 16, 0, 40}},
       120,
       0,
       false,
       0,
       1000},
  };
}

}  // namespace parts_test

#endif
