// A host of the C interface that runs a plan of calls with or without a
// queue and keeps what each call said.
#ifndef ORVELLA_TESTS_QUEUE_QUEUE_HOST_H
#define ORVELLA_TESTS_QUEUE_QUEUE_HOST_H

#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

#include "capi_files.h"
#include "orvella_c.h"

namespace queue_test {

namespace fs = std::filesystem;

struct Queue {
  uint64_t bytes = 0;  // 0: no queue
  int policy = ORVELLA_QUEUE_WAIT;
  bool nocopy = false;  // orvella_write_nocopy with buffers of the host
};

struct HostRun {
  int openStatus = ORVELLA_OK;
  std::vector<int> statuses;  // of each call of the plan (its last try)
  std::vector<std::string> errors;  // every error a call returned, in order
  int closeStatus = ORVELLA_OK;
  std::string message;  // orvella_writer_message after close
  orvella_progress progress = {};  // after close
  uint64_t accepted = 0;  // nocopy chunks whose call said OK or a warning
  uint64_t released = 0;  // of them, released by the library
  std::vector<uint8_t> bytes;  // the file
};

// With a queue, a call that returns an error took nothing (the error was an
// earlier chunk's): the host makes it again, as a capture program would.
HostRun RunPlan(const fs::path& file, const orvella_desc* desc,
                const std::vector<capi_test::Chunk>& plan, const Queue& queue);

size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace queue_test

#endif
