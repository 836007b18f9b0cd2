// One way of putting a workload's chunks into a file. The harness drives
// every variant through this interface, so each pays the same call.
#ifndef ORVELLA_BENCH_WRITER_H
#define ORVELLA_BENCH_WRITER_H

#include <stdint.h>

#include <memory>
#include <string>

#include "workload.h"

namespace bench {

// Writable bytes in front of every data buffer, for writers that place the
// chunk header there.
const uint32_t kHeadroom = 8;

class Writer {
 public:
  virtual ~Writer() {}
  virtual bool Open(const char* path) = 0;
  // data has kHeadroom writable bytes in front of it.
  virtual bool Write(uint8_t stream, uint8_t* data, uint32_t size) = 0;
  // Everything that follows the last sample: trailer, indexes, close.
  virtual bool Close() = 0;
};

std::unique_ptr<Writer> MakeOrvellaWriter(const Workload& w, bool openDml);
std::unique_ptr<Writer> MakeRawWriter(const Workload& w);
// The C interface, OpenDML, with a queue of queueBytes (0: none). Run only
// when named (--writer capi,queued).
std::unique_ptr<Writer> MakeCapiWriter(const Workload& w, uint64_t queueBytes);
const uint64_t kBenchQueueBytes = 128u << 20;
// Writes nothing: the harness's own cost.
std::unique_ptr<Writer> MakeNullWriter();

// The libavformat writer lives in a module of its own, loaded only by the
// process that runs it: linking libavformat costs a process about 25 MiB of
// resident memory before it writes a byte, which would blur every other
// writer's peak RSS.
extern "C" typedef Writer* (*CreateLavfWriterFn)(const Workload* w);
const char* const kLavfEntryPoint = "orvella_bench_CreateLavfWriter";
const char* const kLavfModuleName = "orvella_bench_lavf.so";

}  // namespace bench

#endif
