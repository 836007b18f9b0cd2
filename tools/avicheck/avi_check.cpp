// The levels of the check, and the verdict in words and as JSON.
#include "avi_check.h"

#include <new>
#include <string>

#include "byte_view.h"
#include "check_rules.h"
#include "read/file_source.h"
#include "read/page_cache.h"

namespace avicheck {

// Every outcome handled here comes back in the Report: a broken rule, an unclosed file or a failed
// read arrives as an exception, and its catch block turns it into a status. The report turns valid
// only once all the checks have returned.
Report Check(const ByteView& bytes, const Options& options) {
  Report report;
  try {
    // A capture never closed breaks every rule; say that instead. Then the
    // layout, so that a file of ours is named by the promise it breaks; the
    // format's rules give the summary and the warnings.
    DetectUnclosed(bytes);
    if (options.strict) CheckLayout(bytes, options, &report);
    CheckFormat(bytes, options, &report);
    report.valid = true;
    report.status = Status::kValid;
  } catch (const Broken& broken) {
    // A fresh Report drops the streams, warnings and chunks gathered before the throw. Its default
    // status is already kInvalid, so only the problem and its place are filled in.
    report = Report();
    report.problem = broken.text;
    report.problemOffset = broken.at;
  } catch (const Unclosed& unclosed) {
    report = Report();
    report.status = Status::kNotClosed;
    report.problem = unclosed.text;
    report.problemOffset = unclosed.at;
  } catch (const ReadFailure& failure) {
    // A failed read says nothing about the file's contents, so no offset is set, and JsonReport
    // leaves the member out for this status.
    report = Report();
    report.status = Status::kCannotRead;
    report.problem = failure.text;
  } catch (const std::bad_alloc&) {
    report = Report();
    report.status = Status::kCannotRead;
    report.problem = "out of memory while checking the file";
  }
  return report;
}

Report Check(const uint8_t* data, size_t size) { return Check(ByteView(data, size), Options()); }

Report CheckFile(const std::string& path, const Options& options) {
  orvella::read::FileSource file;
  if (!file.Open(path)) {
    Report report;
    report.status = Status::kCannotRead;
    report.problem = file.error();
    return report;
  }
  // The view reads through the cache and the cache through the file, so both must outlive the
  // check. Check handles its own lack of memory; this catch is for setting up the cache.
  try {
    orvella::read::PageCache cache(&file);
    return Check(ByteView(&cache), options);
  } catch (const std::bad_alloc&) {
    Report report;
    report.status = Status::kCannotRead;
    report.problem = "out of memory for the read cache";
    return report;
  }
}

Report CheckFile(const std::string& path) { return CheckFile(path, Options()); }

std::string Verdict(const Report& report) {
  switch (report.status) {
    case Status::kNotClosed:
      return "not closed: run avirecover (" + report.problem + ")";
    case Status::kCannotRead:
      return "cannot read: " + report.problem;
    default:
      break;
  }
  // Both remaining states reach this point, and the valid flag tells them apart.
  if (!report.valid) return "INVALID: " + report.problem;
  auto count = [](uint64_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  };
  // The chunk list is filled only on request, so the counter comes first and the list's size
  // serves when the counter is 0. JsonReport picks its number the same way, which keeps text and
  // JSON in agreement.
  const uint64_t chunks = report.chunkCount != 0 ? report.chunkCount : report.chunks.size();
  std::string text = std::string("valid (") + (report.openDml ? "OpenDML" : "AVI 1.0") + ", " +
                     count(report.segments, "segment") + ", " +
                     count(report.streams.size(), "stream") + ", " + count(chunks, "chunk") + ")";
  return text;
}

// Unreadable is tested first, because such a report is also not valid and would otherwise return
// 1.
int ExitStatus(const Report& report) {
  if (report.status == Status::kCannotRead) return 2;
  return report.valid ? 0 : 1;
}

std::string JsonString(const std::string& s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out + "\"";
}

std::string JsonReport(const Report& report) {
  // Indexed by the value of Status, so the order here must follow the enum.
  static const char* const kStatus[] = {"valid", "invalid", "not closed", "cannot read"};
  std::string out = "{\"valid\":" + std::string(report.valid ? "true" : "false") +
                    ",\"status\":" + JsonString(kStatus[static_cast<int>(report.status)]) +
                    ",\"text\":" + JsonString(Verdict(report));
  if (!report.valid)
    out += ",\"problem\":" + JsonString(report.problem) +
           (report.status == Status::kCannotRead
                ? std::string()
                : ",\"offset\":" + std::to_string(report.problemOffset));
  out += ",\"warnings\":[";
  for (size_t i = 0; i < report.warnings.size(); ++i)
    out += (i ? "," : "") + std::string("{\"offset\":") +
           std::to_string(report.warnings[i].offset) +
           ",\"text\":" + JsonString(report.warnings[i].text) + "}";
  out += "]";
  // The object ends here for a file that is not valid: the members below describe a structure that
  // was not fully checked.
  if (!report.valid) return out + "}";
  const uint64_t chunks = report.chunkCount != 0 ? report.chunkCount : report.chunks.size();
  out += ",\"openDml\":" + std::string(report.openDml ? "true" : "false") +
         ",\"segments\":" + std::to_string(report.segments) +
         ",\"chunks\":" + std::to_string(chunks) + ",\"streams\":[";
  for (size_t i = 0; i < report.streams.size(); ++i) {
    const StreamSummary& s = report.streams[i];
    out += (i ? "," : "") + std::string("{\"type\":") + JsonString(s.type) +
           ",\"handler\":" + JsonString(s.handler) + ",\"length\":" + std::to_string(s.length) +
           ",\"chunks\":" + std::to_string(s.chunks) + ",\"bytes\":" + std::to_string(s.bytes) +
           "}";
  }
  return out + "]}";
}

}  // namespace avicheck
