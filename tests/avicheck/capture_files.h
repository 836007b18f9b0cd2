// Capture files written through the library for the validator's tests: a
// stream description, a plan of samples, and the file the writer made of it.
#ifndef ORVELLA_TESTS_AVICHECK_CAPTURE_FILES_H
#define ORVELLA_TESTS_AVICHECK_CAPTURE_FILES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "orvella.h"

namespace avicheck_test {

struct AudioStream {
  unsigned short channels;
  unsigned long rate;
  unsigned short bits;
  unsigned long chunkRate;
  bool extensible;
};

struct Sample {
  uint8_t stream;
  uint32_t size;
};

struct Scenario {
  std::string name;
  Orvella::MediaType video;
  bool ntsc;
  unsigned long width, height;
  bool openDml;
  std::vector<AudioStream> audio;
  std::vector<Sample> plan;
  uint32_t segments;  // what the plan is meant to produce
};

// The scenarios every build checks; the first two are small.
Scenario Avi10Small();
Scenario OpenDmlThreeSegments();
Scenario AudioOnlyAvi10();
Scenario ExtensibleSixChannels();
Scenario AudioOnlyOpenDmlThreeSegments();
std::vector<Scenario> AllScenarios();
// One segment holding more than 512 MiB of one audio stream (537 MB file).
Scenario AudioOnlyOpenDmlLongSegment();

// The bytes of sample number `index` of a plan: no two samples alike.
std::vector<uint8_t> Payload(size_t index, uint32_t size);

// Writes the file; every Write must return 0 and Close true, else the
// reason is in *error and the result is false.
bool WriteCapture(const Scenario& scenario, const std::string& path, std::string* error);

// The scenario written once per process (keyed by its name) into a folder
// that lives as long as the process: large plans are slow under Wine. An
// empty path when writing failed; the reason is in *error.
std::string CapturePath(const Scenario& scenario, std::string* error);
// Its bytes; empty when writing failed.
std::vector<uint8_t> CaptureBytes(const Scenario& scenario);

}  // namespace avicheck_test

#endif
