// Recovery's rules (this library's own unclosed captures) and the general
// repair's (any writer's broken files) are two policies over the one chunk
// walk of the read layer. They differ in what they take for a chunk (our
// writer's ids at even offsets, or any plausible chunk at any byte), yet on
// a killed capture of ours with damage among its data they must find the
// same chunks and step over the same bytes.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "chunk_scan.h"  // the repair's (tools/avirepair)
#include "child_process.h"
#include "platform/os.h"
#include "read/byte_source.h"
#include "read_window.h"
#include "recovery/chunk_scan.h"
#include "recovery/header_reader.h"
#include "support/test_support.h"

namespace recovery_test {
namespace {

namespace fs = std::filesystem;

struct Found {
  uint64_t at;
  uint32_t size;
  uint8_t stream;
  bool operator==(const Found& o) const {
    return at == o.at && size == o.size && stream == o.stream;
  }
};

class Collect : public orvella::ScanSink {
 public:
  bool Chunk(uint64_t position, uint32_t size, uint8_t stream, uint32_t) override {
    chunks.push_back(Found{position, size, stream});
    return true;
  }
  bool Segment(uint64_t) override { return true; }
  std::vector<Found> chunks;
};

struct Recovered {
  std::vector<Found> chunks;
  orvella::ScanResult scan;
};

// Every segment walked: a checkpoint's indexes are not consulted, so that
// only the walk's rules decide.
Recovered RecoveryScan(const std::vector<uint8_t>& bytes) {
  orvella_test::TempDir dir;
  const fs::path file = dir.file("scanned.avi");
  orvella_test::WriteAll(file, bytes);
  Recovered out;
  orvella::os::FileHandle h = orvella::os::OpenExistingFile(file.wstring().c_str(), false);
  EXPECT_NE(orvella::os::kInvalidFile, h);
  if (h == orvella::os::kInvalidFile) return out;
  orvella::HeaderReader headers;
  EXPECT_EQ(orvella::HeaderVerdict::kOurs, headers.Read(h, bytes.size()));
  Collect sink;
  out.scan = orvella::ScanChunks(h, bytes.size(), headers.description(), nullptr, sink);
  out.chunks = sink.chunks;
  orvella::os::Close(h);
  return out;
}

struct Repaired {
  std::vector<Found> chunks;
  avirepair::ScanResult scan;
};

Repaired RepairScan(const std::vector<uint8_t>& bytes) {
  orvella::read::MemorySource source(bytes.data(), bytes.size());
  avirepair::ReadWindow window(source);
  avirepair::AviHeader header;
  std::string error;
  Repaired out;
  EXPECT_TRUE(avirepair::ReadAviHeader(window, &header, &error)) << error;
  EXPECT_TRUE(avirepair::ScanChunks(window, header, &out.scan, &error)) << error;
  for (const avirepair::ScannedChunk& c : out.scan.chunks)
    out.chunks.push_back(Found{c.offset, c.size, c.stream});
  return out;
}

std::vector<uint8_t> KilledCapture() {
  orvella_test::TempDir dir;
  const fs::path file = dir.file("killed.avi");
  ChildProcess child;
  EXPECT_TRUE(child.Start(SiblingProgram("orvella_kill_child"), {file.string(), "500"}));
  char c;
  while (child.ReadByte(&c) && c != 'p') {
  }
  child.Kill();
  return orvella_test::ReadAll(file);
}

TEST(ScanPolicies, AgreeOnOurDamagedCapture) {
  const std::vector<uint8_t> killed = KilledCapture();
  ASSERT_FALSE(killed.empty());
  const Recovered clean = RecoveryScan(killed);
  const std::vector<Found>& p = clean.chunks;
  ASSERT_GT(p.size(), 400u);  // several segments' worth
  EXPECT_EQ(0u, clean.scan.skippedBytes);
  EXPECT_TRUE(p == RepairScan(killed).chunks);

  // In the unfinished segment, which recovery walks too (a finished one it
  // takes from its index).
  uint64_t lastSegment = 0;
  for (uint64_t at = 0; at + 12 <= killed.size(); at += 2)
    if (memcmp(&killed[at], "RIFF", 4) == 0 && memcmp(&killed[at + 8], "AVIX", 4) == 0)
      lastSegment = at;
  size_t first = 0;
  while (first < p.size() && p[first].at < lastSegment) ++first;
  ASSERT_GT(first, 0u);
  ASSERT_GT(p.size(), first + 40);
  struct Damage {
    const char* what;
    size_t chunk;  // where, by the clean scan's chunks
    uint32_t offset, length;
    uint8_t value;
  };
  const Damage damages[] = {
      {"a page of zeros", first + 2, 0, 4096, 0},
      {"odd bytes inside a chunk and its neighbour's header", first + 12, 13, 37, 0x5A},
      {"a chunk header", first + 30, 0, 8, 0xFF},
      {"a size that runs past the end of the file", first + 20, 4, 3, 0xFF},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::vector<uint8_t> damaged = killed;
    const uint64_t from = p[d.chunk].at + d.offset;
    memset(&damaged[from], d.value, d.length);
    const Recovered r = RecoveryScan(damaged);
    const Repaired a = RepairScan(damaged);
    EXPECT_TRUE(r.chunks == a.chunks) << r.chunks.size() << " chunks recovered, "
                                      << a.chunks.size() << " repaired";
    EXPECT_LT(r.chunks.size(), p.size());
    EXPECT_GT(r.chunks.size(), d.chunk + 1);
    EXPECT_GT(r.scan.skippedBytes, 0u);
    EXPECT_EQ(r.scan.skippedBytes, a.scan.skippedBytes);
    EXPECT_EQ(r.scan.firstSkipped, a.scan.firstSkipped);
    EXPECT_EQ(0u, r.scan.samplesPastEnd);
  }

}

}  // namespace
}  // namespace recovery_test
