// A header list for a file whose own is gone (zeroed or overwritten),
// taken from a similar file: the donor's RIFF header and "hdrl" list, a
// "JUNK" filler, and where needed a "movi" list header, put in front of the
// damaged file's data. Lengths and sizes are set afterwards from the scan.
#ifndef ORVELLA_TOOLS_AVIREPAIR_HEADER_TRANSPLANT_H
#define ORVELLA_TOOLS_AVIREPAIR_HEADER_TRANSPLANT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "read/byte_source.h"
#include "read_window.h"

namespace avirepair {

using orvella::read::ByteSource;

struct Transplant {
  std::vector<uint8_t> header;  // replaces the damaged file's bytes before dataFrom
  uint64_t dataFrom = 0;        // where the damaged file's "movi" list (or first chunk) starts
};

// mayGrow: the header may be longer than the room before the data (the
// repair goes to a new file, and the data moves). False, with error, when
// the donor has no readable header list or no data is found.
bool PlanTransplant(ReadWindow& donor, ReadWindow& damaged, bool mayGrow, Transplant* transplant,
                    std::string* error);

// The damaged file as it reads with the new header in front of its data.
class TransplantedSource : public ByteSource {
 public:
  TransplantedSource(const Transplant& transplant, ByteSource& file)
      : transplant_(transplant), file_(file) {}
  uint64_t size() const override {
    return transplant_.header.size() + (file_.size() - transplant_.dataFrom);
  }
  bool ReadAt(uint64_t offset, uint8_t* out, size_t n) override;

 private:
  const Transplant& transplant_;
  ByteSource& file_;
};

}  // namespace avirepair

#endif
