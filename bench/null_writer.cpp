// Writes nothing: what the harness's own loop costs, and the resident
// memory of a writing process before any writer adds to it.
#include "writer.h"

namespace bench {

namespace {

class NullWriter : public Writer {
 public:
  bool Open(const char*) override { return true; }
  bool Write(uint8_t, uint8_t*, uint32_t) override { return true; }
  bool Close() override { return true; }
};

}  // namespace

std::unique_ptr<Writer> MakeNullWriter() { return std::unique_ptr<Writer>(new NullWriter); }

}  // namespace bench
