/*
 * Replays a planned list of calls through the orvella writer, once into a single file and once
 * split into parts, then reads AVI files back for comparison. Both writers describe the streams
 * first, open, put the calls in order and close before releasing. The reader loads a file whole,
 * steps through its RIFF chunks and gathers payloads by stream number.
 */
#include "parts_files.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace parts_test {

// ASSERT leaves only this function, so callers need ASSERT_NO_FATAL_FAILURE to stop as well.
void WriteWhole(const fs::path& file, const Case& c, const std::vector<Call>& calls) {
  orvella_desc* d = nullptr;
  orvella_writer* w = nullptr;
  ASSERT_EQ(ORVELLA_OK, orvella_desc_create(&d, 1));
  ASSERT_EQ(ORVELLA_OK, Describe(c, d));
  ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  ASSERT_EQ(ORVELLA_OK, orvella_open(w, file.u8string().c_str(), d));
  for (size_t i = 0; i < calls.size(); ++i) ASSERT_EQ(ORVELLA_OK, Put(w, calls, i)) << i;
  ASSERT_EQ(ORVELLA_OK, orvella_close(w));
  orvella_writer_release(w);
  orvella_desc_release(d);
}

namespace {
void ORVELLA_CALL Opened(void* user, const orvella_part_info* info) {
  static_cast<std::vector<PartSeen>*>(user)->push_back({info->name, info->first_frame});
}
}  // namespace

// EXPECT rather than ASSERT, which cannot return from a function that gives a value; a failed call
// is recorded and the run goes on.
std::vector<PartSeen> WriteParts(const std::string& pattern, const Case& c,
                                 const std::vector<Call>& calls) {
  std::vector<PartSeen> seen;
  orvella_desc* d = nullptr;
  orvella_writer* w = nullptr;
  EXPECT_EQ(ORVELLA_OK, orvella_desc_create(&d, 1));
  EXPECT_EQ(ORVELLA_OK, Describe(c, d));
  EXPECT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  EXPECT_EQ(ORVELLA_OK, orvella_set_split(w, c.maxBytes, c.maxMs));
  EXPECT_EQ(ORVELLA_OK, orvella_set_part_callback(w, Opened, &seen));
  EXPECT_EQ(ORVELLA_OK, orvella_open(w, pattern.c_str(), d)) << orvella_writer_message(w);
  for (size_t i = 0; i < calls.size(); ++i)
    EXPECT_EQ(ORVELLA_OK, Put(w, calls, i)) << i << ": " << orvella_writer_message(w);
  EXPECT_EQ(ORVELLA_OK, orvella_close(w)) << orvella_writer_message(w);
  orvella_part_info info;
  EXPECT_EQ(ORVELLA_OK, orvella_part_status(w, &info));
  // The last part opened is not counted in parts_closed, even after the close.
  EXPECT_EQ(seen.size(), size_t(info.parts_closed) + 1);
  EXPECT_EQ(ORVELLA_OK, info.close_status);
  orvella_writer_release(w);
  orvella_desc_release(d);
  return seen;
}

std::vector<uint8_t> Walked::Joined(unsigned stream) const {
  std::vector<uint8_t> all;
  for (const std::vector<uint8_t>& c : chunks.at(stream)) all.insert(all.end(), c.begin(), c.end());
  return all;
}

namespace {

using orvella_test::Code;
using orvella_test::U32;

void WalkList(const std::vector<uint8_t>& f, uint64_t at, uint64_t end, Walked* w) {
  while (at + 8 <= end) {
    std::string id = Code(f, at);
    uint32_t size = U32(f, at + 4);
    if (id == "LIST") {
      // Skips id, size and list type, 12 bytes, so chunks in nested lists are gathered in file
      // order too.
      WalkList(f, at + 12, at + 8 + size, w);
    } else if (id[0] >= '0' && id[0] <= '9' && id[1] >= '0' && id[1] <= '9' &&
               (id[2] == 'd' || id[2] == 'w')) {
      // "01wb" gives stream 1; ids that don't begin with two digits never get here.
      unsigned s = unsigned(id[0] - '0') * 10 + unsigned(id[1] - '0');
      if (s < w->chunks.size())
        w->chunks[s].emplace_back(f.begin() + at + 8, f.begin() + at + 8 + size);
    }
    // RIFF pads odd chunks to even: size 5 advances 14 bytes, not 13.
    at += 8 + size + (size & 1);
  }
}

}  // namespace

Walked Walk(const fs::path& file, unsigned streams) {
  Walked w;
  w.chunks.resize(streams);
  std::vector<uint8_t> f = orvella_test::ReadAll(file);
  uint64_t at = 0;
  bool first = true;
  // An OpenDML file may hold several RIFF chunks in a row.
  while (at + 12 <= f.size() && Code(f, at) == "RIFF") {
    uint64_t end = at + 8 + U32(f, at + 4);
    for (uint64_t p = at + 12; p + 8 <= end;) {
      std::string id = Code(f, p);
      uint32_t size = U32(f, p + 4);
      if (id == "LIST" && Code(f, p + 8) == "movi") WalkList(f, p + 12, p + 8 + size, &w);
      if (first && id == "idx1") {
        // Entries are 16 bytes: id, flags, offset, size. The first one for stream 00 decides; 0x10
        // marks a key frame.
        for (uint64_t e = p + 8; e + 16 <= p + 8 + size; e += 16)
          if (Code(f, e).compare(0, 2, "00") == 0) {
            w.firstVideoKey = (U32(f, e + 4) & 0x10) != 0;
            break;
          }
      }
      p += 8 + size + (size & 1);
    }
    first = false;
    at = end + (end & 1);
  }
  return w;
}

}  // namespace parts_test
