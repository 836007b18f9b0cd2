/*
 * Turns the measured runs into the report's markdown tables. One group of functions reduces the
 * rounds of a writer to a single figure, leaving failed rounds out; the Format functions call
 * these and lay out one table each. A figure that can't be given travels as NaN from the reducing
 * functions to Fixed, which prints it as an empty cell, so the tables need few tests of their own.
 * No state is kept between calls: each function works from its arguments and returns its result,
 * and the caller does the printing.
 */
#include "report.h"

#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace bench {

namespace {

// Stands for "no figure". It survives arithmetic, so a difference with one missing side is missing
// too. Test for it with isnan, since NaN compares unequal even to itself.
const double kNone = std::numeric_limits<double>::quiet_NaN();

std::string Ratio(double value) { return std::isnan(value) ? "" : Fixed(value, 3); }

template <typename Field>
std::vector<double> Collect(const WriterRuns& w, Field field) {
  // The result can be shorter than the rounds, so its indexes no longer tell which round a value
  // came from. PairedRatio walks the rounds itself for that reason.
  std::vector<double> values;
  for (const TimedRun& t : w.rounds)
    if (t.ok) values.push_back(field(t));
  return values;
}

std::string PerSample(uint64_t count, uint64_t samples) {
  return samples ? Fixed(static_cast<double>(count) / samples, 2) : "";
}

uint64_t Sum(const std::map<std::string, uint64_t>& calls) {
  uint64_t n = 0;
  for (const auto& c : calls) n += c.second;
  return n;
}

// "3.00 (write 2.00, fstatfs 1.00)"
std::string CallsPerSample(const std::map<std::string, uint64_t>& calls, uint64_t samples) {
  // The count goes first in the pair so that sorting orders by it. Sorting through reverse
  // iterators puts the largest first, and equal counts fall in reverse order of name: write before
  // close.
  std::vector<std::pair<uint64_t, std::string>> byCount;
  for (const auto& c : calls) byCount.push_back({c.second, c.first});
  std::sort(byCount.rbegin(), byCount.rend());
  std::string text = PerSample(Sum(calls), samples);
  if (byCount.empty()) return text;
  text += " (";
  for (size_t i = 0; i < byCount.size(); ++i) {
    if (i) text += ", ";
    text += byCount[i].second + " " + PerSample(byCount[i].first, samples);
  }
  return text + ")";
}

}  // namespace

// Takes a copy, so sorting leaves the caller's values in place. An even count averages the middle
// two: 10, 1, 3, 2 gives 2.5. The values must not contain NaN, which has no place in a sort order.
double Median(std::vector<double> v) {
  if (v.empty()) return kNone;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Fixed(double value, int digits) {
  if (std::isnan(value)) return "";
  char text[64];
  snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// Null both for a writer that is not in the report and for one that could not run; callers turn
// either into empty cells. The pointer leads into the report and lasts only as long as its writers
// are left unchanged.
const WriterRuns* FindRuns(const TargetReport& r, const char* writer) {
  for (const WriterRuns& w : r.writers)
    if (w.writer == writer && w.unavailable.empty()) return &w;
  return nullptr;
}

double MedianCapture(const WriterRuns& w) {
  return Median(Collect(w, [](const TimedRun& t) { return t.capture; }));
}

double MedianClose(const WriterRuns& w) {
  return Median(Collect(w, [](const TimedRun& t) { return t.close; }));
}

double MinClose(const WriterRuns& w) {
  std::vector<double> v = Collect(w, [](const TimedRun& t) { return t.close; });
  return v.empty() ? kNone : *std::min_element(v.begin(), v.end());
}

double MaxClose(const WriterRuns& w) {
  std::vector<double> v = Collect(w, [](const TimedRun& t) { return t.close; });
  return v.empty() ? kNone : *std::max_element(v.begin(), v.end());
}

// The largest of the rounds, not the median: one round that needed more memory is enough to raise
// the figure.
double PeakRssMiB(const WriterRuns& w) {
  std::vector<double> v = Collect(w, [](const TimedRun& t) { return t.peakRssKiB / 1024.0; });
  return v.empty() ? kNone : *std::max_element(v.begin(), v.end());
}

// Divides round by round and takes the median of the quotients, so a slow spell that hits both
// writers in one round largely cancels out. Captures of 1, 4, 6 against 1, 2, 4 give 1, 2, 1.5 and
// so 1.5, where dividing the medians would give 2. Index i has to mean the same round in both
// lists.
double PairedRatio(const WriterRuns& a, const WriterRuns* b, bool withClose) {
  if (!b) return kNone;
  std::vector<double> ratios;
  for (size_t i = 0; i < a.rounds.size() && i < b->rounds.size(); ++i) {
    const TimedRun& x = a.rounds[i];
    const TimedRun& y = b->rounds[i];
    // A failure on either side drops the whole pair, and the later rounds stay matched.
    if (!x.ok || !y.ok) continue;
    double top = x.capture + (withClose ? x.close : 0);
    double bottom = y.capture + (withClose ? y.close : 0);
    if (bottom > 0) ratios.push_back(top / bottom);
  }
  return Median(ratios);
}

const char* WriterLabel(const std::string& writer) {
  if (writer == "avi1") return "orvella AVI 1.0";
  if (writer == "odml") return "orvella OpenDML";
  if (writer == "raw") return "raw write";
  if (writer == "lavf") return "libavformat";
  if (writer == "none") return "harness only";
  if (writer == "capi") return "orvella C, no queue";
  if (writer == "queued") return "orvella C, 128 MiB queue";
  // An unknown name is returned as the argument's own characters, so the result must be used while
  // that string still lives.
  return writer.c_str();
}

std::string FormatTarget(const TargetReport& r) {
  std::ostringstream out;
  out << "### " << r.workload << " on " << r.target << " (" << r.where << "): " << r.frames
      << (r.workload == "W3" ? " chunks" : " frames") << ", " << Fixed(r.streamBytes / 1e6, 1)
      << " MB of chunks";
  if (!r.skipped.empty()) {
    out << "\n\nNot measured: " << r.skipped << "\n";
    return out.str();
  }
  out << ", median of " << r.rounds << " rounds\n\n";
  out << "| writer | capture s (min-max) | MB/s | x raw | x lavf | close s "
         "| x raw with close | peak RSS MiB | CPU user + sys s |\n";
  out << "|---|---|---|---|---|---|---|---|---|\n";
  const WriterRuns* raw = FindRuns(r, "raw");
  const WriterRuns* lavf = FindRuns(r, "lavf");
  for (const WriterRuns& w : r.writers) {
    out << "| " << WriterLabel(w.writer) << " | ";
    if (!w.unavailable.empty()) {
      // Rows that end early still fill the nine columns of the header. A new column needs another
      // empty cell here and in the FAILED row.
      out << "n/a: " << w.unavailable << " | | | | | | | |\n";
      continue;
    }
    std::vector<double> capture = Collect(w, [](const TimedRun& t) { return t.capture; });
    if (capture.empty()) {
      out << "FAILED in every round | | | | | | | |\n";
      continue;
    }
    size_t failed = w.rounds.size() - capture.size();
    double median = Median(capture);
    // The bare harness loop writes no data, so a speed or a ratio would mean nothing for it. Its
    // times and memory are still shown, as the base under the other rows.
    bool measured = w.writer != "none";
    out << Fixed(median, 3) << " (" << Fixed(*std::min_element(capture.begin(), capture.end()), 3)
        << "-" << Fixed(*std::max_element(capture.begin(), capture.end()), 3) << ")";
    if (failed) out << ", " << failed << " FAILED";
    // The speed covers the capture alone, without the close: 1200 MB in a median of 0.5 s gives
    // 2400.
    out << " | " << (measured && median > 0 ? Fixed(r.streamBytes / 1e6 / median, 0) : "") << " | "
        << (measured ? Ratio(PairedRatio(w, raw, false)) : "") << " | "
        << (measured ? Ratio(PairedRatio(w, lavf, false)) : "") << " | " << Fixed(MedianClose(w), 4)
        << " | " << (measured ? Ratio(PairedRatio(w, raw, true)) : "") << " | "
        << Fixed(PeakRssMiB(w), 1) << " | "
        << Fixed(Median(Collect(w, [](const TimedRun& t) { return t.userCpu; })), 2) << " + "
        << Fixed(Median(Collect(w, [](const TimedRun& t) { return t.systemCpu; })), 2) << " |\n";
  }
  return out.str();
}

// Writers, traces and callgrinds are matched by index. A list that is too short for a writer means
// the tool was not run and gives "not measured"; an entry that is not ok gives "FAILED". In each
// phase array 0 is the open, 1 the capture and 2 the close.
std::string FormatCosts(const std::vector<CostReport>& reports) {
  std::ostringstream out;
  out << "| workload | writer | system calls per sample, capture | system calls at open "
         "| system calls at close (per sample) | instructions per sample, capture (in memcpy) "
         "| instructions per frame, capture (in memcpy) | instructions at close (per sample) |\n";
  out << "|---|---|---|---|---|---|---|---|\n";
  for (const CostReport& c : reports) {
    // The harness's own loop, taken off every writer's instruction count.
    uint64_t harnessCapture = 0, harnessClose = 0;
    // A pass of its own, because the harness may stand anywhere in the list. Without a good
    // harness run both counts stay 0 and nothing is taken off.
    for (size_t i = 0; i < c.writers.size() && i < c.callgrinds.size(); ++i)
      if (c.writers[i] == "none" && c.callgrinds[i].ok) {
        harnessCapture = c.callgrinds[i].phase[1];
        harnessClose = c.callgrinds[i].phase[2];
      }
    for (size_t i = 0; i < c.writers.size(); ++i) {
      if (c.writers[i] == "none") continue;
      out << "| " << c.workload << " (" << c.frames << (c.hasVideo ? " frames" : " chunks")
          << ") | " << WriterLabel(c.writers[i]) << " | ";
      if (i < c.traces.size()) {
        const TraceRun& t = c.traces[i];
        if (t.ok)
          out << CallsPerSample(t.phase[1], c.chunks) << " | " << Sum(t.phase[0]) << " | "
              << Sum(t.phase[2]) << " (" << PerSample(Sum(t.phase[2]), c.chunks) << ") | ";
        else
          out << "FAILED | | | ";
      } else {
        out << "not measured | | | ";
      }
      if (i < c.callgrinds.size() && c.callgrinds[i].ok) {
        const CallgrindRun& g = c.callgrinds[i];
        // The counts are unsigned, so a harness count above the writer's is cut to 0 instead of
        // wrapping around. With 5,000,000 instructions, 1,000,000 of them the harness's, 10,000
        // chunks cost 400.00 each. The memcpy share beside it is printed as counted.
        uint64_t capture = g.phase[1] > harnessCapture ? g.phase[1] - harnessCapture : 0;
        uint64_t close = g.phase[2] > harnessClose ? g.phase[2] - harnessClose : 0;
        out << PerSample(capture, c.chunks) << " (" << PerSample(g.copy[1], c.chunks) << ") | ";
        // Without video the cell stays empty, but its closing bar is still written below.
        if (c.hasVideo)
          out << PerSample(capture, c.frames) << " (" << PerSample(g.copy[1], c.frames) << ")";
        out << " | " << close << " (" << PerSample(close, c.chunks) << ") |\n";
      } else {
        out << (i < c.callgrinds.size() ? "FAILED" : "not measured") << " | | |\n";
      }
    }
  }
  return out.str();
}

std::string FormatLengths(const std::vector<TargetReport>& lengths) {
  std::ostringstream out;
  if (lengths.empty()) return "";
  // The first report is the base of the growth column and gives the heading its place and rounds,
  // so the order of the list matters.
  const TargetReport& first = lengths.front();
  out << "### Close time and peak memory over the capture length (" << first.where
      << "): DV NTSC chunk counts, 32-byte video and 8-byte audio chunks, "
      << (first.rounds == 1 ? "1 round" : "median of " + std::to_string(first.rounds) + " rounds")
      << "\n\n";
  out << "| capture | frames | chunks | writer | capture s | close ms (min-max) | peak RSS MiB "
         "| peak RSS over "
      << first.workload << " MiB |\n";
  out << "|---|---|---|---|---|---|---|---|\n";
  for (const TargetReport& r : lengths) {
    // "DV-24h" becomes "24h". A name without a dash is kept whole, as npos + 1 wraps to 0.
    std::string name = r.workload.substr(r.workload.find('-') + 1);
    if (!r.skipped.empty()) {
      out << "| " << name << " | " << r.frames << " | " << r.chunks
          << " | not measured: " << r.skipped << " | | | | |\n";
      continue;
    }
    for (const WriterRuns& w : r.writers) {
      out << "| " << name << " | " << r.frames << " | " << r.chunks << " | "
          << WriterLabel(w.writer) << " | ";
      if (!w.unavailable.empty()) {
        out << "n/a: " << w.unavailable << " | | | |\n";
        continue;
      }
      // Null when the first length was skipped or lacks this writer; the growth cell is then
      // empty. In the rows of the first length itself the growth is 0.0.
      const WriterRuns* shortest = FindRuns(first, w.writer.c_str());
      double growth = shortest ? PeakRssMiB(w) - PeakRssMiB(*shortest) : std::nan("");
      out << Fixed(MedianCapture(w), 3) << " | " << Fixed(MedianClose(w) * 1e3, 2) << " ("
          << Fixed(MinClose(w) * 1e3, 2) << "-" << Fixed(MaxClose(w) * 1e3, 2) << ") | "
          << Fixed(PeakRssMiB(w), 1) << " | " << Fixed(growth, 1) << " |\n";
    }
  }
  return out.str();
}

std::string FormatWall(const TargetReport& r) {
  std::ostringstream out;
  out << "### The segment wall (" << r.where << "): " << r.frames << " frames, " << r.chunks
      << " chunks, " << Fixed(r.streamBytes / 1e6, 1) << " MB of chunks";
  if (!r.skipped.empty()) {
    out << "\n\nNot measured: " << r.skipped << "\n";
    return out.str();
  }
  out << ", " << r.rounds << (r.rounds == 1 ? " run" : " runs, medians") << " of each writer\n\n";
  out << "| writer | capture s | us per chunk | close s | peak RSS MiB | file MB "
         "| RIFF segments | ffprobe -count_packets | ffprobe s |\n";
  out << "|---|---|---|---|---|---|---|---|---|\n";
  for (const WriterRuns& w : r.writers) {
    out << "| " << WriterLabel(w.writer) << " | ";
    if (!w.unavailable.empty()) {
      out << "n/a: " << w.unavailable << " | | | | | | | |\n";
      continue;
    }
    double capture = MedianCapture(w);
    // The median is NaN only when no round succeeded.
    if (std::isnan(capture)) {
      out << "FAILED | | | | | | | |\n";
      continue;
    }
    // Seconds over chunks, in microseconds: 25 s for 50,000,000 chunks is 0.500.
    out << Fixed(capture, 2) << " | " << Fixed(capture / r.chunks * 1e6, 3) << " | "
        << Fixed(MedianClose(w), 4) << " | " << Fixed(PeakRssMiB(w), 1) << " | ";
    // RunWall reads back the OpenDML file only, so the other writers end here.
    if (w.readbacks.empty()) {
      // The raw writer's file is the chunks and nothing else.
      out << (w.writer == "raw" ? Fixed(r.streamBytes / 1e6, 1) : "") << " | | | |\n";
      continue;
    }
    const Readback& b = w.readbacks.back();
    out << Fixed(b.bytes / 1e6, 1) << " | " << (b.segments >= 0 ? std::to_string(b.segments) : "")
        << " | ";
    for (const ReaderRun& reader : b.readers)
      if (reader.reader.compare(0, 7, "ffprobe") == 0)
        out << reader.result << " | " << Fixed(reader.run.seconds, 2);
    out << " |\n";
  }
  return out.str();
}

std::string FormatReadbacks(const std::vector<Readback>& files, const std::string& note) {
  std::ostringstream out;
  // The note is printed even when there are no files, since it may be what explains the gap.
  if (!note.empty()) out << note << "\n\n";
  if (files.empty()) return out.str();
  out << "| file | size GB | chunks | RIFF segments | reader | s | s per GB | peak RSS MiB "
         "| result |\n";
  out << "|---|---|---|---|---|---|---|---|---|\n";
  for (const Readback& f : files) {
    // Decimal gigabytes. Below 0.01, that is 10 MB, the time per GB is left out, because starting
    // the reader would outweigh the reading.
    double gb = f.bytes / 1e9;
    for (const ReaderRun& reader : f.readers) {
      out << "| " << f.label << " | " << Fixed(gb, 3) << " | " << f.chunks << " | " << f.segments
          << " | " << reader.reader << " | ";
      // For a reader that did not start, the result column says why, and the time and memory cells
      // stay empty.
      if (!reader.run.started) {
        out << "did not run | | | " << reader.result << " |\n";
        continue;
      }
      out << Fixed(reader.run.seconds, 3) << " | "
          << (gb >= 0.01 ? Fixed(reader.run.seconds / gb, 3) : "") << " | "
          << Fixed(reader.run.peakRssKiB / 1024.0, 1) << " | " << reader.result << " |\n";
    }
  }
  return out.str();
}

}  // namespace bench
