// libFuzzer target: any bytes through the validator and the inspector,
// which must never read outside them, crash or hang.
#include <stddef.h>
#include <stdint.h>

#include "avi_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  avicheck::Report report = avicheck::Check(data, size);
  (void)avicheck::Verdict(report);
  (void)avicheck::Inspect(data, size, false);
  (void)avicheck::Inspect(data, size, true, "input");
  return 0;
}
