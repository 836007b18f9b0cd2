// The recording the parts kill test's child writes: H.264-like frames with
// a key frame every 10, audio written ahead of its frames, a part a second.
#ifndef ORVELLA_TESTS_PARTS_KILL_RECORDING_H
#define ORVELLA_TESTS_PARTS_KILL_RECORDING_H

#include "parts_plan.h"

namespace parts_test {

inline Case KillCase() {
  return {"Kill", Video::kH264, false, 10,  {{2, 48000, 16, 0}, {1, 44100, 16, 1000}}, 150,
          7,      true,         0,     1000};
}

}  // namespace parts_test

#endif
