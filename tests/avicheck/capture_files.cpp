#include "capture_files.h"

#include <string.h>

#include <filesystem>

#include "support/wave_format.h"

namespace avicheck_test {

namespace {

// One video chunk and one audio chunk per frame period, sizes varying and
// often odd, so that no chunk is aligned by accident.
std::vector<Sample> Interleaved(uint32_t frames, uint32_t framesWithAudio, uint32_t videoSize,
                                uint32_t audioSize) {
  std::vector<Sample> plan;
  for (uint32_t i = 0; i < frames; ++i) {
    plan.push_back(Sample{0, videoSize + i % 3});
    if (i < framesWithAudio) plan.push_back(Sample{1, audioSize + i % 5});
  }
  return plan;
}

bool AddAudio(Orvella::Param* param, const AudioStream& a) {
  if (!a.extensible) return param->SetAudioParam(a.channels, a.rate, a.bits, a.chunkRate);
  WAVEFORMATEXTENSIBLE format = orvella_test::PcmExtensible(a.channels, a.rate, a.bits, 0x3F);
  return param->SetMultiChannelAudioParam(&format, a.chunkRate);
}

}  // namespace

Scenario Avi10Small() {
  Scenario s{"avi10", Orvella::YUY2, true, 16, 8, false, {{2, 48000, 16, 0, false}}, {}, 1};
  s.plan = Interleaved(300, 300, 256, 6404);
  return s;
}

// PAL rolls over every 12500 audio chunks: segments of 12500, 12500 and 100
// frames, the last without audio, so its audio index is empty.
Scenario OpenDmlThreeSegments() {
  Scenario s{"opendml3", Orvella::YUY2, false, 2, 2, true, {{1, 8000, 8, 0, false}}, {}, 3};
  s.plan = Interleaved(25100, 25000, 7, 3);
  return s;
}

// 100 chunks of 40 ms and one of 7 bytes, which is not a whole sample frame.
Scenario AudioOnlyAvi10() {
  Scenario s{
      "audio_only", Orvella::NoVideo, false, 0, 0, false, {{2, 48000, 16, 25000, false}}, {}, 1};
  for (int i = 0; i < 100; ++i) s.plan.push_back(Sample{0, 7680});
  s.plan.push_back(Sample{0, 7});
  return s;
}

Scenario ExtensibleSixChannels() {
  Scenario s{"extensible6",
             Orvella::UYVY,
             true,
             32,
             16,
             true,
             {{6, 48000, 16, 0, true}, {2, 48000, 16, 0, false}},
             {},
             1};
  for (uint32_t i = 0; i < 60; ++i) {
    s.plan.push_back(Sample{0, 32 * 16 * 2});
    s.plan.push_back(Sample{1, (i % 5 == 0 ? 1601u : 1602u) * 12});
    s.plan.push_back(Sample{2, (i % 5 == 0 ? 1601u : 1602u) * 4});
  }
  return s;
}

// Without video, the chunks of stream 1 count the frames: it rolls over
// after every 15000 of them (NTSC).
Scenario AudioOnlyOpenDmlThreeSegments() {
  Scenario s{"audio_only_opendml3",
             Orvella::NoVideo,
             true,
             0,
             0,
             true,
             {{2, 44100, 16, 0, false}, {1, 8000, 8, 0, false}},
             {},
             3};
  for (uint32_t i = 0; i < 30010; ++i) {
    if (i % 4 == 0) s.plan.push_back(Sample{0, 4 + 4 * (i % 8 / 4)});
    s.plan.push_back(Sample{1, 1 + i % 4});
  }
  return s;
}

// Without a second stream nothing counts frames: the segment grows towards
// 2 GiB. 2800 seconds of 48 kHz 16-bit stereo are 537,600,000 bytes, so the
// byte count times 8 no longer fits 32 bits.
Scenario AudioOnlyOpenDmlLongSegment() {
  Scenario s{"audio_only_long_segment",
             Orvella::NoVideo,
             false,
             0,
             0,
             true,
             {{2, 48000, 16, 0, false}},
             {},
             1};
  s.plan.assign(2800, Sample{0, 192000});
  return s;
}

std::vector<Scenario> AllScenarios() {
  return {Avi10Small(), OpenDmlThreeSegments(), AudioOnlyAvi10(), ExtensibleSixChannels(),
          AudioOnlyOpenDmlThreeSegments()};
}

std::vector<uint8_t> Payload(size_t index, uint32_t size) {
  std::vector<uint8_t> data(size);
  uint32_t x = static_cast<uint32_t>(index) * 2654435761u + 1;
  for (uint32_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    data[i] = static_cast<uint8_t>(x >> 24);
  }
  return data;
}

bool WriteCapture(const Scenario& scenario, const std::string& path, std::string* error) {
  Orvella::Param* param =
      CreateParam(scenario.video, scenario.ntsc, scenario.width, scenario.height, scenario.openDml);
  IOrvella* writer = CreateOrvella();
  bool ok = param != nullptr && writer != nullptr;
  for (const AudioStream& a : scenario.audio) ok = ok && AddAudio(param, a);
  if (!ok) *error = "the stream description was refused";
  if (ok && !writer->Open(std::filesystem::path(path).wstring().c_str(), *param)) {
    *error = "Open failed";
    ok = false;
  }
  for (size_t i = 0; ok && i < scenario.plan.size(); ++i) {
    std::vector<uint8_t> data = Payload(i, scenario.plan[i].size);
    unsigned result = writer->Write(data.data(), scenario.plan[i].size, scenario.plan[i].stream);
    if (result != 0) {
      *error = "Write of sample " + std::to_string(i) + " returned " + std::to_string(result);
      ok = false;
    }
  }
  if (writer != nullptr && !writer->Close() && ok) {
    *error = "Close failed";
    ok = false;
  }
  if (writer != nullptr) writer->Release();
  if (param != nullptr) param->Release();
  return ok;
}

}  // namespace avicheck_test
