/*
 * Plans a new front for a damaged file and then serves the file as if that front were already in
 * place. PlanTransplant reads the donor's header list, has FindData locate where the damaged
 * file's data starts, and assembles the bytes to stand before it. TransplantedSource joins those
 * bytes to the file from dataFrom on, at read time, so nothing here writes to either file.
 */
#include "header_transplant.h"

#include <string.h>

#include "avi_header.h"
#include "base/le_bytes.h"
#include "read/chunk_ids.h"

namespace avirepair {

using orvella::GetU32;
using orvella::PutU32;

namespace {

// Zeroed headers rarely reach this far; the search stays bounded.
const uint64_t kSearchLimit = 64u << 20;

// A sample chunk of one of the donor's streams.
bool IsSampleHeader(const uint8_t* p, size_t streams) {
  const int stream = orvella::read::SampleStream(p);
  return stream >= 0 && static_cast<size_t>(stream) < streams;
}

// The damaged file's "movi" list header, or else its first sample chunk
// (one that is followed by another): isList tells which.
bool FindData(ReadWindow& w, size_t streams, uint64_t* at, bool* isList) {
  uint64_t limit = w.size() < kSearchLimit ? w.size() : kSearchLimit;
  // The whole range is searched for the list before a bare chunk is considered, so chunk-like
  // bytes ahead of a surviving list cannot win.
  for (uint64_t i = 0; i + 12 <= limit; ++i) {
    const uint8_t* p = w.Get(i, 12);
    if (!p) return false;
    if (GetU32(p) == FourCC("LIST") && GetU32(p + 8) == FourCC("movi")) {
      *at = i;
      *isList = true;
      return true;
    }
  }
  for (uint64_t i = 0; i + 8 <= limit; ++i) {
    const uint8_t* p = w.Get(i, 8);
    if (!p) return false;
    if (!IsSampleHeader(p, streams)) continue;
    // The size leaves out the 8-byte header and the pad byte: a chunk at 1000 with size 5 ends at
    // 1013, so the next is looked for at 1014.
    uint64_t next = i + 8 + GetU32(p + 4);
    next += next & 1;
    const uint8_t* q = next + 8 <= w.size() ? w.Get(next, 8) : nullptr;
    if (q && IsSampleHeader(q, streams)) {
      *at = i;
      *isList = false;
      return true;
    }
  }
  return false;
}

}  // namespace

bool PlanTransplant(ReadWindow& donor, ReadWindow& damaged, bool mayGrow, Transplant* transplant,
                    std::string* error) {
  AviHeader donorHeader;
  std::string why;
  if (!ReadAviHeader(donor, &donorHeader, &why)) {
    *error = "the file to take headers from has none that can be read: " + why;
    return false;
  }
  uint64_t at = 0;
  bool isList = false;
  if (!FindData(damaged, donorHeader.streams.size(), &at, &isList)) {
    *error = damaged.failed() ? "cannot read the file"
                              : "no movi list and no chunk of the donor's streams found";
    return false;
  }
  uint64_t hdrlEnd = donorHeader.hdrl + 8 + donorHeader.hdrlSize;
  hdrlEnd += hdrlEnd & 1;
  const uint64_t listHeader = isList ? 0 : 12;
  // Room for the header list, then a filler of 8 bytes or more, or none.
  const uint64_t need = hdrlEnd + listHeader;
  // With need 4000 and data at 5000 the filler is 1000 and the data keeps its offset. A gap of 1
  // to 7 bytes cannot hold a chunk header, so it counts as not fitting.
  uint64_t filler = 0;
  if (at >= need && (at - need == 0 || at - need >= 8)) {
    filler = at - need;
  } else if (!mayGrow) {
    *error = "the donor's header list (" + std::to_string(hdrlEnd) + " bytes) does not fit the " +
             std::to_string(at) + " bytes before the data; repair into a new file with -o";
    return false;
  } else if ((need - at) & 1) {
    *error = "the data lies at an odd offset that the donor's header list cannot keep";
    return false;
  }
  const uint8_t* hdrl = donor.Get(0, static_cast<size_t>(hdrlEnd));
  if (!hdrl) {
    *error = "cannot read the donor's header list";
    return false;
  }
  std::vector<uint8_t>& out = transplant->header;
  out.assign(hdrl, hdrl + hdrlEnd);
  // The JUNK size leaves out its own header: a filler of 1000 declares 992. FindData's search
  // limit keeps the value within 32 bits.
  if (filler) {
    size_t from = out.size();
    out.resize(from + filler, 0);
    memcpy(&out[from], "JUNK", 4);
    PutU32(&out[from + 4], static_cast<uint32_t>(filler - 8));
  }
  if (!isList) {
    static const uint8_t kMovi[12] = {'L', 'I', 'S', 'T', 0, 0, 0, 0, 'm', 'o', 'v', 'i'};
    out.insert(out.end(), kMovi, kMovi + 12);
  }
  transplant->dataFrom = at;
  return true;
}

// A read may straddle the seam: with a 4000-byte header and dataFrom 5000, 30 bytes at 3990 take
// 10 from the header and 20 from the file at 5000.
bool TransplantedSource::ReadAt(uint64_t offset, uint8_t* out, size_t n) {
  // Comparing n with what is left avoids a sum of offset and n that could wrap.
  if (offset > size() || n > size() - offset) return false;
  const uint64_t headerSize = transplant_.header.size();
  if (offset < headerSize) {
    size_t k = static_cast<size_t>(headerSize - offset < n ? headerSize - offset : n);
    memcpy(out, transplant_.header.data() + offset, k);
    out += k;
    n -= k;
    offset += k;
  }
  if (n == 0) return true;
  return file_.ReadAt(offset - headerSize + transplant_.dataFrom, out, n);
}

}  // namespace avirepair
