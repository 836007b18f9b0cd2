// Shared pieces of the metadata tests: metadata built as the C interface
// builds it, captures written through the real AviFile, and a small walker
// that finds the chunks of the first segment's headers.
#ifndef ORVELLA_TESTS_METADATA_METADATA_FIXTURES_H
#define ORVELLA_TESTS_METADATA_METADATA_FIXTURES_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "capture/avi_file.h"
#include "api/describe_stream_info.h"
#include "orvella.h"
#include "riff/file_metadata.h"
#include "support/test_support.h"

namespace metadata_test {

namespace fs = std::filesystem;
using orvella::FileMetadata;
using orvella_test::Code;
using orvella_test::U32;

inline void Tag(FileMetadata& m, const char* id, const std::string& text) {
  ASSERT_EQ(orvella::InfoList::kSet,
            m.info.Set(id, text.data(), static_cast<uint32_t>(text.size()), false));
}
inline void Name(FileMetadata& m, uint32_t slot, const std::string& text) {
  ASSERT_TRUE(m.names[slot].Assign(text.data(), static_cast<uint32_t>(text.size())));
}
inline void Video(FileMetadata& m, uint8_t fieldOrder, uint16_t x, uint16_t y) {
  m.video.set = true;
  m.video.fieldOrder = fieldOrder;
  m.video.aspectX = x;
  m.video.aspectY = y;
}

// Sample i: the streams in turn, odd and even sizes, bytes from the number.
inline uint8_t StreamOf(uint32_t i, uint8_t streams) { return static_cast<uint8_t>(i % streams); }
inline uint32_t SizeOf(uint32_t i) { return 1 + (i * 97 + 13) % 500; }
inline std::vector<uint8_t> BytesOf(uint32_t i) {
  std::vector<uint8_t> b(SizeOf(i));
  for (size_t j = 0; j < b.size(); ++j) b[j] = static_cast<uint8_t>(i * 7 + j * 13 + 1);
  return b;
}

// The first m samples into file, closed or left as a killed process leaves
// it.
inline std::vector<uint8_t> Capture(const fs::path& file, const Orvella::StreamInfo& info,
                                    const FileMetadata* metadata, uint32_t m, bool close) {
  const uint8_t streams = static_cast<uint8_t>(info.audioCount + (info.videoFormat ? 1 : 0));
  {
    orvella::StreamDescription d = orvella::DescribeStreamInfo(info, info.openDml);
    d.metadata = metadata;
    orvella::AviFile writer(file.wstring().c_str(), d);
    EXPECT_TRUE(writer.ready());
    for (uint32_t i = 0; i < m; ++i) {
      std::vector<uint8_t> data = BytesOf(i);
      EXPECT_EQ(orvella::WriteResult::kWritten,
                writer.WriteSample(data.data(), SizeOf(i), StreamOf(i, streams)))
          << "sample " << i;
    }
    if (close) {
      EXPECT_TRUE(writer.Finalize());
    }
  }
  return orvella_test::ReadAll(file);
}

// Where the chunks of the headers are: "avih", then for stream i
// "strl.i", "strh.i", "strf.i", "indx.i", "strn.i", "vprp.i"; "odml";
// "INFO" (the list) with each tag as "INFO.ICMT"; "JUNK"; "movi" (the list
// header). Each maps to the offset of its header.
inline std::map<std::string, uint64_t> HeaderChunks(const std::vector<uint8_t>& b) {
  std::map<std::string, uint64_t> at;
  const uint64_t hdrlEnd = 20 + U32(b, 16);
  uint64_t p = 24;
  int stream = 0;
  while (p + 8 <= hdrlEnd) {
    const std::string id = Code(b, p);
    const uint64_t size = U32(b, p + 4);
    if (id == "LIST" && Code(b, p + 8) == "strl") {
      const std::string n = "." + std::to_string(stream++);
      at["strl" + n] = p;
      for (uint64_t q = p + 12; q < p + 8 + size; q += 8 + ((U32(b, q + 4) + 1) & ~1u))
        at[Code(b, q) + n] = q;
    } else if (id == "LIST") {
      at[Code(b, p + 8)] = p;
    } else {
      at[id] = p;
    }
    p += 8 + ((size + 1) & ~1u);
  }
  if (Code(b, p) == "LIST" && Code(b, p + 8) == "INFO") {
    at["INFO"] = p;
    const uint64_t end = p + 8 + U32(b, p + 4);
    for (uint64_t q = p + 12; q < end; q += 8 + ((U32(b, q + 4) + 1) & ~1u))
      at["INFO." + Code(b, q)] = q;
    p = end;
  }
  at["JUNK"] = p;
  at["movi"] = p + 8 + U32(b, p + 4);
  return at;
}

// The text of the chunk at `at`, up to its NUL.
inline std::string TextAt(const std::vector<uint8_t>& b, uint64_t at) {
  return std::string(reinterpret_cast<const char*>(&b.at(at + 8)));
}

}  // namespace metadata_test

#endif
