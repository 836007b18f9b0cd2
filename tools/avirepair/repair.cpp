/*
 * Rebuilds an AVI file's indexes in stages that feed one another: read the header list (or borrow
 * a donor's), scan the chunks, check the old indexes, plan the new ones, describe the plan, and
 * only then decide between leaving, refusing, checking and writing. Both ways of writing, in place
 * and into a new file, use the same scan and plan, whose offsets refer to the source the window
 * reads. The outcome comes back as a return code and a verdict in the report.
 */
#include "repair.h"

#include <stdio.h>
#include <string.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "avi_header.h"
#include "base/le_bytes.h"
#include "chunk_scan.h"
#include "header_transplant.h"
#include "index_check.h"
#include "index_plan.h"
#include "index_writer.h"
#include "random_access_file.h"
#include "read/chunk_ids.h"
#include "read/chunk_resync.h"
#include "read_window.h"

namespace avirepair {

using orvella::GetU32;

namespace {

const size_t kCopyBlock = 1 << 20;

std::string CodecName(const StreamHeader& stream) {
  if (IsAudio(stream)) {
    char tag[16];
    // The format tag is the low 16 bits: compression 0x55 prints as "format 0x0055".
    snprintf(tag, sizeof tag, "format 0x%04X", static_cast<unsigned>(stream.compression & 0xFFFF));
    return tag;
  }
  if (!IsVideo(stream)) return FourCCText(stream.handler);
  // BI_RGB and BI_BITFIELDS and the like: no FourCC.
  return stream.compression > 3 ? FourCCText(stream.compression) : "uncompressed";
}

// Works from results already gathered and runs before anything is written, so the lines tell what
// a repair would do. Needs an entry in plan.totals for each header stream, in the same order.
void Describe(const AviHeader& header, const ScanResult& scan, const IndexPlan& plan,
              uint64_t fileSize, Report& report) {
  report.layout = plan.openDml ? "OpenDML, " + std::to_string(scan.segments.size()) +
                                     (scan.segments.size() == 1 ? " segment" : " segments")
                               : "AVI 1.0";
  report.streams.clear();
  for (size_t i = 0; i < header.streams.size(); ++i) {
    const StreamHeader& stream = header.streams[i];
    const StreamTotals& totals = plan.totals[i];
    StreamReport s;
    s.type = FourCCText(stream.type);
    s.codec = CodecName(stream);
    s.chunks = totals.chunks;
    s.bytes = totals.bytes;
    s.keyFrames = totals.keyFrames;
    orvella::read::KeyRule rule = KeyRuleOf(stream);
    s.keyFrameRule = orvella::read::KeyRuleName(rule);
    s.keyFramesAssumed = rule == orvella::read::KeyRule::kUnknown;
    s.oldLength = stream.length;
    s.newLength = totals.length;
    report.streams.push_back(s);
  }
  report.dropped.clear();
  if (scan.partialChunk) {
    std::string whose =
        scan.partialStream >= 0 ? " of stream " + std::to_string(scan.partialStream) : "";
    // The bytes present are those behind the 8 header bytes: a chunk at offset 1000 of a 1500-byte
    // file has 492.
    report.dropped.push_back("a partial last chunk" + whose + " at offset " +
                             std::to_string(scan.partialOffset) + " (" +
                             std::to_string(fileSize - scan.partialOffset - 8) + " of " +
                             std::to_string(scan.partialSize) + " data bytes): cut");
    if (scan.partialStream >= 0) report.streams[scan.partialStream].droppedPartialChunk = true;
  }
  if (scan.skippedBytes) {
    report.dropped.push_back(
        std::to_string(scan.skippedBytes) + " bytes in " + std::to_string(scan.skippedRuns) +
        (scan.skippedRuns == 1 ? " run" : " runs") + " that are no chunks, the first at offset " +
        std::to_string(scan.firstSkipped) + ": left out of the index");
  }
  if (scan.indexChunks.size())
    report.dropped.push_back(std::to_string(scan.indexChunks.size()) +
                             " old standard index chunks among the data: no longer referenced");
  if (plan.shortRuns)
    report.dropped.push_back(std::to_string(plan.shortRuns) +
                             " run(s) of fewer than 8 bytes between whole chunks, the first at "
                             "offset " +
                             std::to_string(plan.firstShortRun) +
                             ": too short for a filler chunk, left as they are; readers that "
                             "walk the chunks lose their place there");
  // With a partial chunk, the line above already accounts for the tail.
  if (plan.dataEnd < fileSize && !scan.partialChunk)
    report.dropped.push_back(std::to_string(fileSize - plan.dataEnd) +
                             " bytes behind the last whole chunk, from offset " +
                             std::to_string(plan.dataEnd) +
                             " (old index or damaged data): replaced");
  // Replaces whatever the list held; Repair saves its transplant line beforehand and puts it back
  // in front.
  report.changes = plan.changes;
  if (plan.standardIndexes)
    report.changes.push_back("standard indexes written at offset " + std::to_string(plan.indexAt));
  // This idx1 ends the file, so its start is counted back from there: fileEnd 5000 with 10 records
  // gives 5000 - 8 - 160 = 4832.
  if (plan.idx1AtEnd)
    report.changes.push_back(
        "idx1 of " + std::to_string(scan.segments.front().chunkCount) +
        " records written at offset " +
        std::to_string(plan.fileEnd - 8 - kIdx1RecordSize * scan.segments.front().chunkCount));
  report.changes.push_back("file length " + std::to_string(fileSize) + " -> " +
                           std::to_string(plan.fileEnd));
}

bool ApplyPatches(const IndexPlan& plan, RandomAccessFile& out) {
  for (const Patch& patch : plan.patches)
    if (!out.WriteAt(patch.at, patch.bytes.data(), patch.bytes.size())) return false;
  return true;
}

// Reads through the source rather than the input file, so a borrowed header list is part of what
// gets copied. A length of 2.5 MiB goes in blocks of 1, 1 and 0.5 MiB.
bool CopyPrefix(ByteSource& source, uint64_t length, RandomAccessFile& out) {
  std::vector<uint8_t> block(kCopyBlock);
  for (uint64_t at = 0; at < length;) {
    size_t n = length - at < kCopyBlock ? static_cast<size_t>(length - at) : kCopyBlock;
    if (!source.ReadAt(at, block.data(), n) || !out.WriteAt(at, block.data(), n)) return false;
    at += n;
  }
  return true;
}

// Any stream's sample chunk id, whether the header list names the stream
// or not (a damaged header list may have lost it).
bool LooksLikeSample(const uint8_t* p) { return orvella::read::SampleStream(p) >= 0; }

// The refusal rule's search: the first whole sample chunk, followed by
// another chunk header or the end, starting in [from, to): what a cut or a
// filler there would lose. Old index chunks are stepped over whole (an
// "idx1"'s records read like chunk headers); a torn one ends the search.
class LostSamples : public orvella::read::ResyncRules {
 public:
  LostSamples(ReadWindow& window, uint64_t to) : window_(window), to_(to) {}

  // Judges one position by its 8 header bytes, which must lie inside the file or size - at - 8
  // would wrap. A candidate has to start before to_, but its data may run past it.
  orvella::read::ResyncLook Look(uint64_t at, const uint8_t* p, size_t, uint64_t* jumpTo) override {
    const uint64_t size = window_.size();
    if (at >= to_) return orvella::read::ResyncLook::kStop;
    uint32_t length = GetU32(p + 4);
    if (orvella::read::IsStandardIndexId(p) || memcmp(p, "idx1", 4) == 0) {
      if (size - at - 8 < length) return orvella::read::ResyncLook::kStop;
      *jumpTo = at + 8 + uint64_t(length) + (length & 1);
      return orvella::read::ResyncLook::kJump;
    }
    return LooksLikeSample(p) && size - at - 8 >= length ? orvella::read::ResyncLook::kCandidate
                                                         : orvella::read::ResyncLook::kNothing;
  }

  // Returns 1 when a known chunk header follows, or when fewer than 8 bytes are left to hold one;
  // a next header that cannot be read counts as not confirmed.
  int Confirmed(uint64_t at, const uint8_t* p, size_t) override {
    const uint64_t size = window_.size();
    uint32_t length = GetU32(p + 4);
    // Odd data carries a pad byte: length 5 at 100 puts the next header at 100 + 8 + 5 + 1 = 114.
    uint64_t next = at + 8 + length + (length & 1);
    if (next >= size || next + 8 > size) return 1;
    const uint8_t* q = window_.Get(next, 8);
    return q &&
           (LooksLikeSample(q) || (q[0] == 'i' && q[1] == 'x') || memcmp(q, "idx1", 4) == 0 ||
            memcmp(q, "RIFF", 4) == 0 || memcmp(q, "LIST", 4) == 0 || memcmp(q, "JUNK", 4) == 0);
  }

 private:
  ReadWindow& window_;
  uint64_t to_;
};

// 0: none (or the file cannot be read there).
uint64_t SamplesFrom(ReadWindow& window, uint64_t from, uint64_t to) {
  LostSamples rules(window, to);
  uint64_t found = 0;
  return orvella::read::FindChunk(window.source(), from, 1, rules, &found) == 1 ? found : 0;
}

int Fail(Report& report, const std::string& why) {
  report.verdict = "not repaired, left unchanged: " + why;
  return kNotRepaired;
}

int Repair(const RepairRequest& request, Report& report) {
  report = Report();
  report.path = request.path;
  if (request.path.empty()) {
    report.verdict = "no file given";
    return kBadArguments;
  }
  std::error_code ec;
  // The text comparison catches equal paths, equivalent() other names of the same file. With ec it
  // does not throw when the new file does not exist yet.
  if (!request.output.empty() && (request.output == request.path ||
                                  std::filesystem::equivalent(request.output, request.path, ec))) {
    report.verdict = "the new file must not be the file being repaired";
    return kBadArguments;
  }
  const bool inPlace = request.output.empty() && !request.check;
  RandomAccessFile input;
  if (!input.Open(request.path, inPlace ? RandomAccessFile::kReadWrite : RandomAccessFile::kRead))
    return Fail(report, input.error());

  ByteSource* source = &input;
  std::unique_ptr<ReadWindow> window(new ReadWindow(input));
  AviHeader header;
  std::string error;
  Transplant transplant;
  std::unique_ptr<TransplantedSource> transplanted;
  // A failure is not final yet: a donor may supply the list, and without one the error text goes
  // into the refusal below.
  bool ownHeader = ReadAviHeader(*window, &header, &error);
  if (!request.headersFrom.empty()) {
    if (ownHeader)
      return Fail(
          report,
          "it has a header list of its own; --headers-from is for a file whose header is gone");
    // The donor's file and window end with this block, so transplant must keep its own copy of the
    // bytes it needs.
    RandomAccessFile donorFile;
    if (!donorFile.Open(request.headersFrom, RandomAccessFile::kRead))
      return Fail(report, donorFile.error());
    ReadWindow donor(donorFile);
    if (!PlanTransplant(donor, *window, !request.output.empty(), &transplant, &error))
      return Fail(report, error);
    transplanted.reset(new TransplantedSource(transplant, input));
    source = transplanted.get();
    // The old window caches pages of the bare input, so it is replaced before the header list is
    // read again.
    window.reset(new ReadWindow(*source));
    if (!ReadAviHeader(*window, &header, &error)) return Fail(report, error);
    report.changes.push_back("header list of " + std::to_string(transplant.header.size()) +
                             " bytes taken from " + request.headersFrom);
  } else if (!ownHeader) {
    return Fail(report, error + " (a similar file's header list can be given with --headers-from)");
  }

  ScanResult scan;
  if (!ScanChunks(*window, header, &scan, &error)) return Fail(report, error);
  if (scan.chunks.empty()) return Fail(report, "no chunk of its streams was found");
  // The source's length, not the input's: with a borrowed header list, the scan's offsets are
  // positions in the source.
  const uint64_t fileSize = source->size();

  IndexSoundness sound = CheckIndexes(*window, header, scan);
  IndexPlan plan;
  std::vector<std::string> transplantNote = report.changes;
  if (!PlanIndexes(*window, header, scan, sound, &plan, &error)) return Fail(report, error);
  Describe(header, scan, plan, fileSize, report);
  report.changes.insert(report.changes.begin(), transplantNote.begin(), transplantNote.end());

  // An OpenDML file may do without an idx1, so a missing one (0) passes there; otherwise the idx1
  // itself has to be sound. A borrowed header list rules out the early exit below, since it is not
  // in the file yet.
  const bool indexSound =
      plan.openDml ? sound.superSound && (sound.idx1Sound || scan.segments.front().idx1 == 0)
                   : sound.idx1Sound;
  // Sound also means no header field the chunks contradict (a stream
  // length, the frame counts): an interrupted repair, run again, writes
  // what the first run had not.
  if (!transplanted && indexSound && !scan.partialChunk && SizesSound(scan, fileSize) &&
      !plan.headerFieldsChanged) {
    // Describe has listed changes that will not be made.
    report.dropped.clear();
    report.changes.clear();
    report.verdict = "already sound, left unchanged";
    return kAlreadySound;
  }
  // The new indexes go behind the last whole chunk and the file is cut
  // where they end: sample chunks behind that point (past damage the scan
  // could not cross) would be lost.
  uint64_t lost = request.force ? 0 : SamplesFrom(*window, plan.dataEnd, fileSize);
  // Runs the scan stepped over become filler chunks: one that holds a
  // chunk of a stream the header list does not name is not damage.
  for (size_t i = 0; !request.force && !lost && i < scan.skipped.size(); ++i)
    lost = SamplesFrom(*window, scan.skipped[i].offset,
                       scan.skipped[i].offset + scan.skipped[i].length);
  // lost stays 0 under --force. Otherwise it is the first find: with dataEnd 8000 and 9000 bytes
  // in the file, a whole sample chunk from 8500 to the end refuses the repair.
  if (lost)
    return Fail(report, "a sample chunk at offset " + std::to_string(lost) +
                            " lies where the repair would cut or fill (" +
                            std::to_string(fileSize - plan.dataEnd) +
                            " bytes behind the last chunk it keeps; --force goes on)");
  // Placed after the refusals, so a check refuses where a real run would; kRepaired here means
  // only that a repair is due.
  if (request.check) {
    report.verdict = "would be repaired (nothing written)";
    return kRepaired;
  }

  if (inPlace) {
    // The index first, the fields that point at it next, the cut last: an
    // interrupted repair leaves every sample chunk where it was.
    if (transplanted && !input.WriteAt(0, transplant.header.data(), transplant.header.size()))
      return Fail(report, input.error());
    if (!WriteIndexes(header, scan, plan, input, &error)) {
      // Bytes may have changed by now, so this does not go through Fail, whose verdict says
      // unchanged.
      report.verdict = "repair failed: " + error;
      return kNotRepaired;
    }
    if (!ApplyPatches(plan, input) || !input.CloseAndTruncate(plan.fileEnd)) {
      report.verdict = "repair failed: " + input.error();
      return kNotRepaired;
    }
  } else {
    RandomAccessFile out;
    if (!out.Open(request.output, RandomAccessFile::kCreate)) return Fail(report, out.error());
    // The copy stops at dataEnd, where the index writer goes on. The patches change fields inside
    // the copied part, so a copy after them would bring the old values back.
    bool ok = CopyPrefix(*source, plan.dataEnd, out) &&
              WriteIndexes(header, scan, plan, out, &error) && ApplyPatches(plan, out) &&
              out.CloseAndTruncate(plan.fileEnd);
    if (!ok) {
      // Closed first, as some platforms do not remove an open file. The half-written output goes,
      // while the input was only read.
      out.Close();
      remove(request.output.c_str());
      return Fail(report, "cannot write " + request.output);
    }
  }
  report.verdict = inPlace ? "repaired in place" : "repaired into " + request.output;
  return kRepaired;
}

}  // namespace

// Turns exceptions from any stage into kNotRepaired. bad_alloc is caught ahead of its base class
// to give it a fixed text.
int RepairForeignFile(const RepairRequest& request, Report& report) {
  try {
    return Repair(request, report);
  } catch (const std::bad_alloc&) {
    return Fail(report, "out of memory");
  } catch (const std::exception& e) {
    return Fail(report, e.what());
  } catch (...) {
    return Fail(report, "internal error");
  }
}

}  // namespace avirepair
