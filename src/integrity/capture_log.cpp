/*
 * Turns what the capture reports into JSON lines at the end of a log file. Create opens the file,
 * writes the open line and a first free space line, and from then on the object owns the handle.
 * OnWrite keeps the counters and position that OnDroppedRun and OnClose report, so a run of drops
 * must pass through OnWrite first. Line does the writing; once a write fails it stays silent, and
 * OnClose reports the failure.
 */
#include "capture_log.h"

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <chrono>
#include <new>

#include "../../include/orvella_c.h"

namespace orvella {

namespace {

// The free space is asked at most this often (milliseconds).
const uint64_t kSpaceInterval = 10000;

// The largest 64-bit value has 20 digits, so 24 bytes suffice. Signed statuses are cast to
// uint32_t by the callers: -1 is logged as 4294967295.
std::string Number(uint64_t v) {
  char b[24];
  snprintf(b, sizeof b, "%llu", static_cast<unsigned long long>(v));
  return b;
}

std::string FourCC(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((v >> (8 * i)) & 0xFF);
    s += (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') ? c : '?';
  }
  return s;
}

}  // namespace

std::string JsonEscape(const char* text) {
  std::string out;
  for (const char* p = text; p && *p; ++p) {
    // Where char is signed, bytes from 0x80 would be negative and fall into the control character
    // branch.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char b[8];
      snprintf(b, sizeof b, "\\u%04x", c);
      out += b;
    } else {
      out += char(c);
    }
  }
  return out;
}

std::string LogTime() {
  using namespace std::chrono;
  const int64_t ms =
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  int64_t days = ms / 86400000, rest = ms % 86400000;
  // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
  days += 719468;
  // Days now count from 0000-03-01, in eras of 400 years. For 1970-01-01 the count is 719468: era
  // 4, doe 135080, yoe 369, doy 306, mp 10, which gives d 1, m 1 and y 1970.
  const int64_t era = days / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March, which puts the leap day at the end of the year.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year begun in March, so they belong to the next civil year.
  const int64_t y = yoe + era * 400 + (m <= 2);
  char b[64];
  snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", int(y), int(m), int(d),
           int(rest / 3600000), int(rest / 60000 % 60), int(rest / 1000 % 60), int(rest % 1000));
  return b;
}

std::unique_ptr<CaptureLog> CaptureLog::Create(const wchar_t* path, const StreamDescription& d,
                                               const char** why) {
  // An existing log is tried first and written from its end, so earlier captures' lines stay.
  os::FileHandle file = os::OpenExistingFile(path, true);
  uint64_t size = 0;
  if (file == os::kInvalidFile) file = os::CreateOutputFile(path);
  if (file == os::kInvalidFile || !os::FileSize(file, &size) || !os::Seek(file, size)) {
    if (file != os::kInvalidFile) os::Close(file);
    *why = "the capture log could not be opened";
    return nullptr;
  }
  const size_t n = wcslen(path) + 1;
  std::unique_ptr<wchar_t[]> folder(new (std::nothrow) wchar_t[n < 3 ? 3 : n]);
  // A failed folder allocation leaves log null too, so one check covers both.
  std::unique_ptr<CaptureLog> log(
      folder ? new (std::nothrow) CaptureLog(file, nullptr, StreamCount(d)) : nullptr);
  // Without a log nobody owns the handle, so it is closed here; on later failures the destructor
  // closes it.
  if (!log) {
    os::Close(file);
    *why = "out of memory";
    return nullptr;
  }
  wmemcpy(folder.get(), path, n);
  os::RemoveFileSpec(folder.get());
  log->folder_ = std::move(folder);
  std::string streams;
  for (uint8_t i = 0; i < StreamCount(d); ++i) {
    if (i) streams += ",";
    // Video can only be stream 0; without video, stream 0 is audio as well.
    if (d.hasVideo && i == 0) {
      streams += "{\"stream\":0,\"type\":\"video\",\"fourcc\":\"" + FourCC(d.video.compression()) +
                 "\",\"width\":" + Number(uint32_t(d.video.width())) +
                 ",\"rate\":\"" + Number(d.rateNum) + "/" + Number(d.rateDen) + "\"}";
    } else {
      const AudioDescription& a = AudioOf(d, i);
      streams += "{\"stream\":" + Number(i) + ",\"type\":\"audio\",\"format_tag\":" +
                 Number(a.tag()) + ",\"channels\":" + Number(a.channels()) +
                 ",\"sample_rate\":" + Number(a.samplesPerSec()) + "}";
    }
  }
  log->Line("open", "\"opendml\":" + std::string(d.openDml ? "true" : "false") +
                        ",\"streams\":[" + streams + "]");
  // nextSpaceCheck_ is still 0, so this call does ask and starts the interval.
  log->FreeSpace(0);
  if (log->failed_) {
    *why = "the capture log could not be written";
    return nullptr;
  }
  return log;
}

CaptureLog::CaptureLog(os::FileHandle file, std::unique_ptr<wchar_t[]> folder, uint8_t streams)
    : file_(file), folder_(std::move(folder)), chunks_(streams, 0) {}

// OnClose leaves kInvalidFile behind, so the handle is not closed twice.
CaptureLog::~CaptureLog() {
  if (file_ != os::kInvalidFile) os::Close(file_);
}

// fields comes without a leading comma and already escaped. "checkpoint" with "segment":1 as
// fields ends as ,"event":"checkpoint","segment":1} and a newline, all in one write.
void CaptureLog::Line(const std::string& event, const std::string& fields) {
  if (failed_) return;
  std::string line = "{\"time\":\"" + LogTime() + "\",\"event\":\"" + event + "\"";
  if (!fields.empty()) line += "," + fields;
  line += "}\n";
  failed_ = !os::RealWrite(file_, line.data(), static_cast<uint32_t>(line.size()));
}

void CaptureLog::FreeSpace(uint64_t position) {
  const uint64_t now = os::MonotonicMilliseconds();
  if (now < nextSpaceCheck_) return;
  // Moved on before the query, so one that fails also waits the full interval.
  nextSpaceCheck_ = now + kSpaceInterval;
  uint64_t bytes = 0;
  if (os::FreeBytes(file_, folder_.get(), &bytes))
    Line("free_space", "\"bytes\":" + Number(bytes) + ",\"offset\":" + Number(position));
}

void CaptureLog::OnWrite(const WriteEvent& e) {
  const bool known = e.stream < chunks_.size();
  const bool written = known && (e.status == ORVELLA_OK || ORVELLA_IS_WARNING(e.status));
  // Read before the count goes up: the first chunk is frame 0, and a failed one is logged with the
  // number it would have had.
  const uint64_t frame = known ? chunks_[e.stream] : 0;  // this chunk's number in its stream
  if (written) {
    ++chunks_[e.stream];
    if (e.size == 0) ++dropped_;
  }
  position_ = e.position;
  // A segment begun with this chunk: the one before it was checkpointed.
  for (; segments_ < e.segments; ++segments_) {
    // With segments_ at 1 and e.segments at 2, this logs checkpoint 1, then segment 2. The loop
    // catches up if several segments began at once.
    Line("checkpoint", "\"segment\":" + Number(segments_));
    Line("segment", "\"segment\":" + Number(segments_ + 1) + ",\"stream\":" + Number(e.stream) +
                        ",\"frame\":" + Number(frame) + ",\"offset\":" + Number(e.position));
  }
  if (e.status != ORVELLA_OK) {
    const bool warning = ORVELLA_IS_WARNING(e.status);
    warning ? ++warnings_ : ++errors_;
    std::string fields = "\"status\":" + Number(uint32_t(e.status)) + ",\"text\":\"" +
                         JsonEscape(orvella_errstr(e.status)) + "\"";
    // The writer's sentence is logged for errors only; a warning has just its status text.
    if (!warning) fields += ",\"message\":\"" + JsonEscape(e.message) + "\"";
    fields += ",\"stream\":" + Number(e.stream);
    if (known) fields += ",\"frame\":" + Number(frame);
    fields += ",\"offset\":" + Number(e.position);
    Line(warning ? "warning" : "error", fields);
  }
  FreeSpace(e.position);
}

// OnWrite has already counted the run, so its first frame lies written chunks back: a count of 105
// after 5 drops gives frame 100. A run cut short also logs what was asked and the status.
void CaptureLog::OnDroppedRun(uint8_t stream, uint32_t count, uint32_t written, int status) {
  if (stream >= chunks_.size() || written == 0) return;
  std::string fields = "\"stream\":" + Number(stream) + ",\"frame\":" +
                       Number(chunks_[stream] - written) + ",\"count\":" + Number(written) +
                       ",\"offset\":" + Number(position_);
  if (written != count) fields += ",\"asked\":" + Number(count) + ",\"status\":" + Number(uint32_t(status));
  Line("dropped", fields);
}

void CaptureLog::OnOpenFailed(const char* why) {
  Line("open_failed", "\"message\":\"" + JsonEscape(why) + "\"");
}

// The result covers the whole log: one line that failed at any time since opening makes it false.
bool CaptureLog::OnClose(bool closed) {
  std::string chunks;
  for (size_t i = 0; i < chunks_.size(); ++i) chunks += (i ? "," : "") + Number(chunks_[i]);
  Line("close", "\"result\":\"" + std::string(closed ? "complete" : "incomplete") +
                    "\",\"chunks\":[" + chunks + "],\"dropped\":" + Number(dropped_) +
                    ",\"segments\":" + Number(segments_) + ",\"warnings\":" + Number(warnings_) +
                    ",\"errors\":" + Number(errors_) + ",\"offset\":" + Number(position_));
  os::Close(file_);
  file_ = os::kInvalidFile;
  return !failed_;
}

}  // namespace orvella
