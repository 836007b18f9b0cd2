// Writes the capture files that check_readers.sh hands to ffprobe, ffmpeg,
// MediaInfo and GStreamer, through the shipped library and its public header
// only, and records what went into each file in OUTDIR/manifest.txt:
//
//   name segments video_tag width height rate frames audio_count
//        {audio_tag channels sample_rate bits bytes}...
//
// video_tag is "-" for a file without video; audio_tag is 1 (PCM) or 65534
// (extensible). The manifest is written in binary mode so that the Windows
// build's lines end like the native ones.
//
// Usage: reader_scenarios OUTDIR NTSC.dv PAL.dv
// The two DV files are raw concatenated frames of 120000 and 144000 bytes.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "orvella.h"
#include "support/wave_format.h"

namespace {

struct Audio {
  unsigned short channels;
  unsigned long rate;
  bool extensible;
  unsigned short bits = 16;  // 8 (unsigned), 16 or 24
};

struct Scenario {
  const char* name;
  Orvella::MediaType video;
  bool ntsc;
  unsigned long width, height;
  bool openDml;
  unsigned frames;     // frame periods written (for DV: taken from the DV file)
  unsigned segments;   // RIFF segments the file is meant to end up with
  std::vector<Audio> audio;
  const char* dvPath;  // raw DV frames, or null
};

// Samples of one stream in the frame periods before period i: the host cuts
// its audio at frame boundaries, 1601 or 1602 samples per NTSC frame at 48 kHz.
unsigned long long SamplesBefore(unsigned long long i, unsigned long rate, bool ntsc) {
  return ntsc ? i * rate * 1001 / 30000 : i * rate / 25;
}

void FillYuy2(std::vector<unsigned char>& frame, unsigned index) {
  for (size_t p = 0; p < frame.size(); p += 2) {
    frame[p] = static_cast<unsigned char>(16 + (p / 2 + index) % 220);  // luma
    frame[p + 1] = static_cast<unsigned char>(128 + (index % 64) - 32);  // chroma
  }
}

// A sine tone, a different pitch per channel, continuing across chunks.
void FillTone(std::vector<unsigned char>& chunk, unsigned long long first,
              unsigned long samples, const Audio& a) {
  const unsigned bytes = a.bits / 8;
  chunk.resize(samples * a.channels * bytes);
  for (unsigned long s = 0; s < samples; ++s) {
    for (unsigned c = 0; c < a.channels; ++c) {
      double t = static_cast<double>(first + s) / a.rate;
      long v = static_cast<long>(8000 * sin(2 * 3.14159265358979 * (440.0 * (c + 1)) * t));
      size_t at = (s * a.channels + c) * bytes;
      if (bytes == 1) {
        chunk[at] = static_cast<unsigned char>(128 + v / 256);  // 8-bit PCM is unsigned
      } else {
        if (bytes == 3) v *= 256;
        for (unsigned b = 0; b < bytes; ++b)
          chunk[at + b] = static_cast<unsigned char>((v >> (8 * b)) & 0xFF);
      }
    }
  }
}

bool ReadFile(const char* path, std::vector<unsigned char>& bytes) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  unsigned char block[65536];
  size_t got;
  while ((got = fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + got);
  fclose(f);
  return true;
}

bool AddAudio(Orvella::Param* param, const Audio& a) {
  if (!a.extensible) return param->SetAudioParam(a.channels, a.rate, a.bits, 0);
  WAVEFORMATEXTENSIBLE format = orvella_test::PcmExtensible(
      a.channels, a.rate, a.bits, a.channels == 6 ? 0x3F : a.channels == 3 ? 0x7 : 0);
  return param->SetMultiChannelAudioParam(&format, 0);
}

const char* VideoTag(Orvella::MediaType video) {
  return video == Orvella::DV ? "dvsd" : video == Orvella::YUY2 ? "YUY2" : "-";
}

// Writes one scenario and appends its manifest line; false with a message on
// any refusal by the library.
bool WriteScenario(const std::string& folder, const Scenario& sc, FILE* manifest) {
  std::vector<unsigned char> dv;
  unsigned long frameBytes = 0;
  unsigned frames = sc.frames;
  if (sc.video == Orvella::DV) {
    frameBytes = sc.ntsc ? 120000 : 144000;
    if (!ReadFile(sc.dvPath, dv) || dv.empty() || dv.size() % frameBytes != 0) {
      fprintf(stderr, "%s: %s is not a whole number of %lu-byte DV frames\n", sc.name, sc.dvPath,
              frameBytes);
      return false;
    }
    frames = static_cast<unsigned>(dv.size() / frameBytes);
  } else if (sc.video != Orvella::NoVideo) {
    frameBytes = sc.width * sc.height * 2;
  }

  Orvella::Param* param = CreateParam(sc.video, sc.ntsc, sc.width, sc.height, sc.openDml);
  IOrvella* writer = CreateOrvella();
  if (!param || !writer) return false;
  for (size_t k = 0; k < sc.audio.size(); ++k) {
    if (!AddAudio(param, sc.audio[k])) {
      fprintf(stderr, "%s: audio stream %u refused\n", sc.name, static_cast<unsigned>(k));
      return false;
    }
  }
  std::string path = folder + "/" + sc.name;
  if (!writer->Open(path.c_str(), *param)) {
    fprintf(stderr, "%s: Open(%s) failed\n", sc.name, path.c_str());
    return false;
  }
  param->Release();

  const unsigned char firstAudio = frameBytes ? 1 : 0;
  std::vector<unsigned long long> audioBytes(sc.audio.size(), 0);
  std::vector<unsigned char> frame(sc.video == Orvella::DV ? 0 : frameBytes), chunk;
  for (unsigned i = 0; i < frames; ++i) {
    if (frameBytes) {
      if (dv.empty()) FillYuy2(frame, i);
      const unsigned char* data =
          dv.empty() ? &frame[0] : &dv[0] + static_cast<size_t>(i) * frameBytes;
      unsigned r = writer->Write(data, frameBytes, 0);
      if (r != ORVELLA_WRITTEN) {
        fprintf(stderr, "%s: video frame %u: Write returned %u\n", sc.name, i, r);
        return false;
      }
    }
    for (size_t k = 0; k < sc.audio.size(); ++k) {
      const Audio& a = sc.audio[k];
      unsigned long long first = SamplesBefore(i, a.rate, sc.ntsc);
      FillTone(chunk, first, static_cast<unsigned long>(SamplesBefore(i + 1, a.rate, sc.ntsc) - first), a);
      unsigned r = writer->Write(&chunk[0], static_cast<unsigned>(chunk.size()),
                                 static_cast<unsigned char>(firstAudio + k));
      if (r != ORVELLA_WRITTEN) {
        fprintf(stderr, "%s: audio %u chunk %u: Write returned %u\n", sc.name,
                static_cast<unsigned>(k), i, r);
        return false;
      }
      audioBytes[k] += chunk.size();
    }
  }
  bool closed = writer->Close();
  writer->Release();
  if (!closed) {
    fprintf(stderr, "%s: Close failed\n", sc.name);
    return false;
  }

  char line[512];
  int n = snprintf(line, sizeof line, "%s %u %s %lu %lu %s %u %u", sc.name, sc.segments,
                   VideoTag(sc.video), frameBytes ? (sc.video == Orvella::DV ? 720 : sc.width) : 0,
                   frameBytes ? (sc.video == Orvella::DV ? (sc.ntsc ? 480 : 576) : sc.height) : 0,
                   sc.ntsc ? "30000/1001" : "25/1", frameBytes ? frames : 0,
                   static_cast<unsigned>(sc.audio.size()));
  for (size_t k = 0; k < sc.audio.size(); ++k) {
    const Audio& a = sc.audio[k];
    n += snprintf(line + n, sizeof line - n, " %u %u %lu %u %llu", a.extensible ? 0xFFFEu : 1u,
                  a.channels, a.rate, static_cast<unsigned>(a.bits), audioBytes[k]);
  }
  printf("%s\n", line);
  fprintf(manifest, "%s\n", line);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s OUTDIR NTSC.dv PAL.dv\n", argv[0]);
    return 2;
  }
  const Audio stereo = {2, 48000, false}, mono32 = {1, 32000, false}, surround = {6, 48000, true};
  // Odd chunk sizes: 441 bytes a PAL frame; 1601 or 1602 three-byte sample
  // frames an NTSC frame.
  const Audio mono8 = {1, 11025, false, 8}, mono24 = {1, 48000, false, 24},
              three8 = {3, 48000, true, 8};
  // PAL OpenDML at chunk rate 0 rolls over after every 12500 audio chunks:
  // 26000 frames make segments of 12500, 12500 and 1000 frames.
  const Scenario scenarios[] = {
      {"avi1_yuy2_pcm.avi", Orvella::YUY2, true, 64, 48, false, 300, 1, {stereo}, 0},
      {"odml_3seg_yuy2_pcm.avi", Orvella::YUY2, false, 32, 24, true, 26000, 3, {stereo}, 0},
      {"audio_only_2pcm.avi", Orvella::NoVideo, false, 0, 0, false, 250, 1, {stereo, mono32}, 0},
      {"odml_yuy2_6ch_ext.avi", Orvella::YUY2, false, 64, 48, true, 125, 1, {surround}, 0},
      {"avi1_audio_6ch_ext.avi", Orvella::NoVideo, true, 0, 0, false, 150, 1, {surround}, 0},
      {"dv_ntsc.avi", Orvella::DV, true, 0, 0, false, 0, 1, {stereo}, argv[2]},
      {"dv_pal_odml.avi", Orvella::DV, false, 0, 0, true, 0, 1, {stereo}, argv[3]},
      {"avi1_yuy2_u8_odd.avi", Orvella::YUY2, false, 32, 24, false, 91, 1, {mono8}, 0},
      {"dv_ntsc_24bit_3ch_odd.avi", Orvella::DV, true, 0, 0, false, 0, 1, {mono24, three8}, argv[2]},
      {"odml_2seg_u8_odd.avi", Orvella::YUY2, false, 16, 8, true, 12600, 2, {mono8}, 0},
  };
  std::string folder = argv[1];
  FILE* manifest = fopen((folder + "/manifest.txt").c_str(), "wb");
  if (!manifest) {
    fprintf(stderr, "cannot create %s/manifest.txt\n", argv[1]);
    return 1;
  }
  for (size_t i = 0; i < sizeof scenarios / sizeof scenarios[0]; ++i) {
    if (!WriteScenario(folder, scenarios[i], manifest)) {
      fclose(manifest);
      return 1;
    }
  }
  return fclose(manifest) == 0 ? 0 : 1;
}
