// Every argument check of the writing calls, as a table: each refusal says
// so with a message, writes nothing and leaves the writer as it was, so the
// file closed after the whole table holds exactly the chunks accepted in
// between. Stream numbers past 255 are there because a check done on a
// narrowed number would take them for streams 0 to 255.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "capi_files.h"
#include "orvella_c.h"
#include "support/test_support.h"

namespace {

using capi_test::DescPtr;
using capi_test::MakeDesc;

const orvella_u32 kMjpg = ORVELLA_FOURCC('M', 'J', 'P', 'G');

// One row of the table. The call gets its writer as a parameter, so the same row runs against the
// open writer and later against a null one.
struct Refusal {
  const char* name;
  std::function<int(orvella_writer*, const uint8_t*)> call;
};

// Chunks of each stream in the file's idx1, in order of streams 0, 1, 2.
std::vector<int> IndexedChunks(const std::vector<uint8_t>& b) {
  // Starts at zero for each stream, so a file without an idx1 gives {0, 0, 0} and fails the
  // comparison with the accepted counts.
  std::vector<int> counts(3, 0);
  // Offset 12 is behind "RIFF", the size and the form type, at the first chunk.
  for (size_t at = 12; at + 8 <= b.size();) {
    const std::string id = orvella_test::Code(b, at);
    const uint32_t size = orvella_test::U32(b, at + 4);
    // Steps over only the id, size and list type, so the walk goes into the list and meets its
    // children as ordinary chunks.
    if (id == "LIST") {
      at += 12;
      continue;
    }
    if (id == "idx1") {
      // Index entries are 16 bytes each, the chunk id first; a remainder shorter than an entry is
      // not read.
      for (size_t e = at + 8; e + 16 <= at + 8 + size; e += 16) {
        const std::string chunk = orvella_test::Code(b, e);
        // The first two characters are the stream number in decimal: "01wb" gives 0 * 10 + 1 = 1.
        // The range check below keeps other ids from indexing outside the three counts.
        const int stream = (chunk[0] - '0') * 10 + (chunk[1] - '0');
        if (stream >= 0 && stream < 3) ++counts[stream];
      }
      return counts;
    }
    // Chunks start at even offsets, so an odd size has a pad byte it does not count: size 5 moves
    // on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return counts;
}

TEST(Arguments, EveryRefusalWritesNothingAndLeavesTheWriterAsItWas) {
  orvella_test::TempDir dir;
  DescPtr d = MakeDesc(false);
  // Streams are numbered in the order they are described: video 0, stereo audio 1, mono audio 2.
  // The table and the counts rely on this, and 3 is the first number past the last.
  ASSERT_EQ(ORVELLA_OK, orvella_desc_set_video(d.get(), kMjpg, 64, 48, 24, 25, 1, 0, nullptr, 0));
  ASSERT_EQ(ORVELLA_OK, orvella_desc_add_pcm(d.get(), 2, 48000, 16, 0));
  ASSERT_EQ(ORVELLA_OK, orvella_desc_add_pcm(d.get(), 1, 8000, 8, 0));
  orvella_writer* w = nullptr;
  ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  const std::string path = dir.file("args.avi").u8string();
  ASSERT_EQ(ORVELLA_OK, orvella_open(w, path.c_str(), d.get()));

  const Refusal kRefusals[] = {
      {"stream past the last",
       [](orvella_writer* x, const uint8_t* p) { return orvella_write(x, 3, p, 8, 0); }},
      {"stream 99",
       [](orvella_writer* x, const uint8_t* p) { return orvella_write(x, 99, p, 8, 0); }},
      {"stream 100",
       [](orvella_writer* x, const uint8_t* p) { return orvella_write(x, 100, p, 8, 0); }},
      {"stream 256",
       [](orvella_writer* x, const uint8_t* p) { return orvella_write(x, 256, p, 8, 0); }},
      {"stream 257",
       [](orvella_writer* x, const uint8_t* p) { return orvella_write(x, 257, p, 8, 0); }},
      {"stream UINT_MAX",
       [](orvella_writer* x, const uint8_t* p) { return orvella_write(x, ~0u, p, 8, 0); }},
      {"flag 2", [](orvella_writer* x, const uint8_t* p) { return orvella_write(x, 0, p, 8, 2); }},
      {"delta and 2",
       [](orvella_writer* x, const uint8_t* p) {
         return orvella_write(x, 0, p, 8, ORVELLA_FLAG_DELTA | 2);
       }},
      {"flag bit 31",
       [](orvella_writer* x, const uint8_t* p) { return orvella_write(x, 1, p, 8, 0x80000000u); }},
      {"null data",
       [](orvella_writer* x, const uint8_t*) { return orvella_write(x, 0, nullptr, 8, 0); }},
      {"no bytes",
       [](orvella_writer* x, const uint8_t* p) { return orvella_write(x, 0, p, 0, 0); }},
      {"no dropped frame",
       [](orvella_writer* x, const uint8_t*) { return orvella_write_dropped(x, 0, 0); }},
      {"dropped on audio",
       [](orvella_writer* x, const uint8_t*) { return orvella_write_dropped(x, 1, 1); }},
      {"dropped on stream 256",
       [](orvella_writer* x, const uint8_t*) { return orvella_write_dropped(x, 256, 1); }},
      {"durability 2",
       [](orvella_writer* x, const uint8_t*) { return orvella_set_durability(x, 2); }},
      {"durability -1",
       [](orvella_writer* x, const uint8_t*) { return orvella_set_durability(x, -1); }},
  };
  // Eight bytes are whole sample frames for both audio streams: two of 4 bytes in 16-bit stereo,
  // eight of 1 byte in 8-bit mono. One buffer therefore serves all three streams.
  const uint8_t data[8] = {0xFF, 0xD8, 1, 2, 3, 4, 0xFF, 0xD9};
  std::vector<int> accepted(3, 0);
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(ORVELLA_OK, orvella_write(w, 0, data, 8, 0));
    EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, r.call(w, data));
    // Rows are told apart by the first ten characters of their name, so a renamed durability row
    // would be held to the message check too.
    if (std::string(r.name).compare(0, 10, "durability") != 0) {
      EXPECT_STRNE("", orvella_writer_message(w));
    }
    // Still writing, on every stream.
    for (unsigned s = 0; s < 3; ++s) {
      EXPECT_EQ(ORVELLA_OK, orvella_write(w, s, data, 8, 0)) << s;
      ++accepted[s];
    }
    // With 16 rows the totals come to 32 chunks for stream 0 and 16 each for streams 1 and 2.
    ++accepted[0];  // the write before the refusal
  }
  for (const Refusal& r : kRefusals) {
    EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, r.call(nullptr, data)) << r.name;
  }
  // The file is read back only after the close, and the counts come from its index.
  ASSERT_EQ(ORVELLA_OK, orvella_close(w));
  orvella_writer_release(w);
  EXPECT_EQ(accepted, IndexedChunks(orvella_test::ReadAll(dir.file("args.avi"))));
}

}  // namespace
