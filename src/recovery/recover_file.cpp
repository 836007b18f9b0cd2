/*
 * Turns an unfinished capture into a closed one, or with check only reports on it. RecoverFile
 * opens the file and hands it to Recover, which reads the header list and returns early if the
 * file is complete. A first scan writes nothing and decides whether the tail may be cut; a second
 * one feeds each chunk and segment through Collector to an AviFile, whose Finalize writes the
 * indexes. The mends go to disk between the two scans, before the AviFile takes over the handle.
 */
#include "recover_file.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <new>

#include "../base/avi_format.h"
#include "../base/le_bytes.h"
#include "../capture/avi_file.h"
#include "../platform/zel_file.h"
#include "../read/riff_walk.h"
#include "../riff/header_list.h"
#include "chunk_scan.h"
#include "handle_source.h"
#include "header_reader.h"

namespace orvella {

namespace {

// Sets the result in the report and returns the same value, so the two agree. A message too long
// for the array is cut and still terminated.
RecoveryResult Finish(RecoveryReport* report, RecoveryResult result, const char* message) {
  report->result = result;
  snprintf(report->message, sizeof report->message, "%s", message);
  return result;
}

// Whether the file is what Close leaves: every segment's RIFF size set and
// the last ending the file, and (OpenDML) a super index record for each.
bool IsComplete(os::FileHandle file, uint64_t fileSize, const HeaderReader& headers) {
  HandleSource source(file, fileSize);
  read::RiffWalk walk(source);
  read::RiffSegment segment;
  uint32_t segments = 0;
  while (walk.Next(&segment)) {
    // The first segment must be "AVI " and each later one "AVIX".
    if (memcmp(segment.form, segments == 0 ? "AVI " : "AVIX", 4) != 0) return false;
    ++segments;
  }
  if (walk.stop() != read::RiffStop::kEndOfFile || segments == 0) return false;
  if (!headers.openDml()) {
    // While a capture runs its sizes reach its data; Close adds "idx1".
    uint8_t movi[8], idx1[8];
    // The "movi" list's size field lies 8 bytes before its data and counts from the "movi" code, 4
    // bytes before it. With data at 2048 and a size of 1004 the list ends at 2044 + 1004 = 3048.
    // An "idx1" of 160 bytes there must then end the file at 3048 + 8 + 160 = 3216.
    const uint64_t dataOffset = DataOffsetFor(12 + uint64_t(headers.size()) + headers.infoSize());
    if (segments != 1 || !os::ReadAt(file, dataOffset - 8, movi, 4)) return false;
    const uint64_t moviEnd = dataOffset - 4 + GetU32(movi);
    return fileSize - moviEnd >= 8 && os::ReadAt(file, moviEnd, idx1, sizeof idx1) &&
           memcmp(idx1, "idx1", 4) == 0 && moviEnd + 8 + GetU32(idx1 + 4) == fileSize;
  }
  HeaderList layout(headers.description(), true);
  if (!layout.valid()) return false;
  // IndxOffset counts from the start of the file, while bytes() begins at offset 12. The field at
  // 12 in the chunk is the number of super index entries in use; stream 0 stands for the others.
  const uint8_t* indx = headers.bytes() + (layout.streamList(0).IndxOffset() - 12);
  return GetU32(indx + 12) == segments;
}

// Counts what the scan keeps and, when repairing, hands it to the file.
class Collector : public ScanSink {
 public:
  // A null file makes this a pure counter that accepts every chunk and segment. Counts are added
  // to what the report already holds, so each pass needs a report whose counts start at zero.
  Collector(RecoveryReport* report, AviFile* file) : report_(report), file_(file) {}
  bool Chunk(uint64_t position, uint32_t size, uint8_t stream, uint32_t flags) override {
    ++report_->chunks[stream];
    report_->bytes[stream] += size;
    return !file_ || file_->AdoptChunk(position, size, stream, flags);
  }
  bool Segment(uint64_t start) override {
    return !file_ || file_->AdoptSegment(start) == WriteResult::kWritten;
  }

 private:
  RecoveryReport* report_;
  AviFile* file_;
};

// The header list's super indexes, which name the segments a checkpoint
// finished.
bool FindFinishedIndexes(const HeaderReader& headers, FinishedIndexes* out) {
  HeaderList layout(headers.description(), true);
  if (!layout.valid()) return false;
  for (uint8_t s = 0; s < headers.streamCount(); ++s) {
    uint64_t at = layout.streamList(s).IndxOffset() - 12;
    // Also keeps the subtraction for room from wrapping.
    if (at + kChunkHeaderSize > headers.size()) return false;
    out->indx[s] = headers.bytes() + at;
    // The size on disk may be damaged, so it is clipped to what the header list holds: a declared
    // 5000 bytes at 200 in a list of 1000 becomes 800.
    uint64_t declared = kChunkHeaderSize + uint64_t(GetU32(out->indx[s] + 4));
    uint64_t room = headers.size() - at;
    out->bytes[s] = static_cast<uint32_t>(declared < room ? declared : room);
  }
  return true;
}

// The handle until it is handed to the repair's file: every way out of
// Recover before that, a throw included, closes it and so drops its lock.
class OwnedHandle {
 public:
  explicit OwnedHandle(os::FileHandle handle) : handle_(handle) {}
  ~OwnedHandle() {
    if (handle_ != os::kInvalidFile) os::Close(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  // Leaves the guard empty, so its destructor closes nothing and the new owner is the only one to
  // close the handle.
  os::FileHandle Release() {
    const os::FileHandle handle = handle_;
    handle_ = os::kInvalidFile;
    return handle;
  }

 private:
  os::FileHandle handle_;
};

RecoveryResult Recover(os::FileHandle handle, const RecoveryOptions& options,
                       RecoveryReport* report) {
  OwnedHandle owned(handle);
  const bool check = options.check;
  const bool sync = options.sync;
  const bool force = options.force;
  uint64_t fileSize = 0;
  if (!os::FileSize(handle, &fileSize)) {
    return Finish(report, RecoveryResult::kFailed, "cannot read the file's size");
  }
  // Both sizes start equal, so a return before the second scan reports the file as unchanged in
  // length.
  report->sizeBefore = report->sizeAfter = fileSize;
  // Declared before file and so destroyed after it: the description's metadata and the finished
  // indexes point into this reader. A failed allocation is reported like a failed read.
  std::unique_ptr<HeaderReader> headers(new (std::nothrow) HeaderReader());
  HeaderVerdict verdict = headers ? headers->Read(handle, fileSize) : HeaderVerdict::kReadFailed;
  if (verdict != HeaderVerdict::kOurs) {
    switch (verdict) {
      case HeaderVerdict::kNotOurs:
        return Finish(report, RecoveryResult::kNotOurs,
                      "not a capture this library wrote (no header list of ours); left unchanged");
      case HeaderVerdict::kDamaged:
        return Finish(report, RecoveryResult::kDamaged,
                      "header list incomplete or unreadable; left unchanged");
      default:
        return Finish(report, RecoveryResult::kFailed, "cannot read the file");
    }
  }
  report->openDml = headers->openDml();
  report->streamCount = headers->streamCount();
  if (IsComplete(handle, fileSize, *headers)) {
    return Finish(report, RecoveryResult::kComplete, "already complete; left unchanged");
  }

  FinishedIndexes finished;
  // finished is passed to the scans only when every stream's entry was filled in; otherwise they
  // get a null pointer.
  const bool haveFinished = headers->openDml() && FindFinishedIndexes(*headers, &finished);
  // A first pass that writes nothing decides whether the repair may cut
  // what lies behind the data it keeps.
  {
    // The dry pass counts into a copy. Counting into the real report would double the figures once
    // the second pass adds its own: 100 chunks would show as 200.
    RecoveryReport counted = *report;
    Collector counter(&counted, 0);
    ScanResult dry = ScanChunks(handle, fileSize, headers->description(),
                                haveFinished ? &finished : 0, counter);
    if (dry.readFailed) {
      return Finish(report, RecoveryResult::kFailed, "cannot read the file");
    }
    // Force cuts the tail only if at least one segment is kept; with none, the cut would take all
    // the samples. For a file of 10000 bytes whose chunks end at 6000, the message gives 4000
    // bytes to be cut.
    if (dry.samplesPastEnd && (!force || dry.segments == 0)) {
      char message[sizeof report->message];
      snprintf(message, sizeof message,
               "damaged: sample chunks from offset %llu on lie past where the data stops "
               "(%llu bytes would be cut); left unchanged%s",
               static_cast<unsigned long long>(dry.samplesPastEnd),
               static_cast<unsigned long long>(fileSize - dry.chunksEnd),
               dry.segments ? " (--force cuts them)" : "");
      report->segments = dry.segments;
      return Finish(report, RecoveryResult::kDamaged, message);
    }
    // Headers put back into damaged bytes before anything else is written:
    // a repair run again finds the same chunks.
    for (size_t i = 0; !check && i < dry.mends.size(); ++i) {
      const HeaderMend& mend = dry.mends[i];
      // These writes use the handle while the guard still owns it, and the second scan then reads
      // the file with them in place.
      if (!os::Seek(handle, mend.position) || !os::Write(handle, mend.bytes, sizeof mend.bytes)) {
        return Finish(report, RecoveryResult::kFailed, "writing the repair failed; run it again");
      }
    }
  }
  std::unique_ptr<AviFile> file;
  if (!check) {
    // The allocation comes before the arguments: a failed one leaves the
    // handle with the guard, a made one hands it to the file for good.
    file.reset(new (std::nothrow) AviFile(owned.Release(), headers->description()));
    if (!file) return Finish(report, RecoveryResult::kFailed, "out of memory; left unchanged");
    if (!file->ready())
      return Finish(report, RecoveryResult::kFailed, "out of memory; left unchanged");
    file->SetSync(sync);
  }
  // In a check file is null, so this pass only counts, this time into the caller's report.
  Collector collector(report, file.get());
  // handle is still open after Release: it now belongs to file, or in a check still to the guard.
  ScanResult scan = ScanChunks(handle, fileSize, headers->description(),
                               haveFinished ? &finished : 0, collector);
  report->segments = scan.segments;
  report->partialChunkBytes = scan.partialBytes;
  uint64_t keptEnd = scan.segments ? scan.chunksEnd : 0;
  // With chunks ending at 9400 in a file of 10000 bytes, 600 are dropped. If no segment was kept
  // the figure stays 0.
  if (fileSize > keptEnd && scan.segments) report->droppedBytes = fileSize - keptEnd;
  report->sizeAfter = scan.end;
  char skipped[128] = "";
  if (scan.skippedBytes)
    snprintf(skipped, sizeof skipped, "; %llu damaged bytes stepped over, from offset %llu",
             static_cast<unsigned long long>(scan.skippedBytes),
             static_cast<unsigned long long>(scan.firstSkipped));
  char message[sizeof report->message];
  // A check has to return here, since file is null and the code below calls it.
  if (check) {
    if (scan.readFailed) return Finish(report, RecoveryResult::kFailed, "cannot read the file");
    snprintf(message, sizeof message, "not closed: a repair would write its indexes%s", skipped);
    return Finish(report, RecoveryResult::kRecovered, message);
  }
  if (scan.readFailed || scan.stopped) {
    // What was written so far is indexes and headers only: running the
    // repair again starts from the same chunks.
    return Finish(report, RecoveryResult::kFailed, "the repair stopped; run it again");
  }
  // The outcome is saved first because the reset destroys the object; the file is thus closed
  // whether or not Finalize succeeded.
  bool ok = file->Finalize();
  file.reset();  // closes the file
  if (!ok)
    return Finish(report, RecoveryResult::kFailed, "writing the indexes failed; run it again");
  snprintf(message, sizeof message, "%s%s",
           scan.segments ? "repaired"
                         : "no whole chunk: emptied, as Close leaves a capture without samples",
           skipped);
  return Finish(report, RecoveryResult::kRecovered, message);
}

}  // namespace

RecoveryResult RecoverFile(const wchar_t* path, const RecoveryOptions& options,
                           RecoveryReport& found) {
  // Clears whatever an earlier run left, since the chunk and byte counts are only ever added to.
  found = RecoveryReport();
  RecoveryReport* report = &found;
  if (!path || !path[0]) return Finish(report, RecoveryResult::kBadArgument, "no path");
  const bool check = options.check;
  // Called first without a buffer to learn the length in wide characters, then again to fill it.
  // Zero from either call, or a failed allocation, ends in the same failure.
  uint32_t needed = CZelFile::AddPrefixToPath(path, 0, 0);
  std::unique_ptr<wchar_t[]> prefixed(needed ? new (std::nothrow) wchar_t[needed] : 0);
  if (!prefixed || CZelFile::AddPrefixToPath(path, prefixed.get(), needed) == 0)
    return Finish(report, RecoveryResult::kFailed, "cannot form the path");
  os::OpenFailure why = os::OpenFailure::kOther;
  // Only a repair writes, hence !check.
  os::FileHandle handle = os::OpenExistingFile(prefixed.get(), !check, &why);
  if (handle == os::kInvalidFile) {
    const char* reason =
        why == os::OpenFailure::kMissing    ? "cannot open the file: there is no such file"
        : why == os::OpenFailure::kDenied   ? "cannot open the file: permission denied"
        : why == os::OpenFailure::kInUse    ? "a capture still has the file open: let it finish "
                                              "(or stop it) first; left unchanged"
        : why == os::OpenFailure::kNotAFile ? "cannot open the file: it is not a regular file"
                                            : "cannot open the file";
    return Finish(report, RecoveryResult::kFailed, reason);
  }
  // Recover owns the handle from here, so nothing is closed in this function.
  return Recover(handle, options, report);
}

}  // namespace orvella
