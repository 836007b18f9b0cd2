// libFuzzer target: any bytes through the repair's reading of a foreign
// file (header list, chunk scan with resynchronisation, key frames, index
// check and plan, header transplant), which must never read outside them,
// crash, hang or plan a write outside what it found.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "avi_header.h"
#include "read/byte_source.h"
#include "chunk_scan.h"
#include "header_transplant.h"
#include "index_check.h"
#include "index_plan.h"
#include "read_window.h"

namespace {

void Analyze(orvella::read::ByteSource& source) {
  using namespace avirepair;
  // A small window: the window's moves are exercised as on a large file.
  ReadWindow window(source, 64 * 1024);
  AviHeader header;
  std::string error;
  if (!ReadAviHeader(window, &header, &error)) return;
  ScanResult scan;
  if (!ScanChunks(window, header, &scan, &error) || scan.chunks.empty()) return;
  for (const ScannedChunk& chunk : scan.chunks)
    if (chunk.offset + 8 + chunk.size > source.size() || chunk.stream >= header.streams.size())
      abort();
  IndexSoundness sound = CheckIndexes(window, header, scan);
  (void)SizesSound(scan, source.size());
  IndexPlan plan;
  if (!PlanIndexes(window, header, scan, sound, &plan, &error)) return;
  if (plan.fileEnd < plan.indexAt || plan.indexAt < plan.dataEnd) abort();
  for (const Patch& patch : plan.patches)
    if (patch.at + patch.bytes.size() > plan.fileEnd) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvella::read::MemorySource source(data, size);
  Analyze(source);
  // The same bytes as a damaged file given its own first half's header list.
  orvella::read::MemorySource donor(data, size / 2);
  avirepair::ReadWindow donorWindow(donor, 64 * 1024), damagedWindow(source, 64 * 1024);
  avirepair::Transplant transplant;
  std::string error;
  if (avirepair::PlanTransplant(donorWindow, damagedWindow, true, &transplant, &error)) {
    avirepair::TransplantedSource transplanted(transplant, source);
    Analyze(transplanted);
  }
  return 0;
}
