#include "report.h"

#include <stdio.h>

#include <algorithm>
#include <sstream>

namespace bench {

namespace {

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Fixed(double value, int digits) {
  char text[64];
  snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

const WriterRuns* Find(const TargetReport& r, const char* writer) {
  for (const WriterRuns& w : r.writers)
    if (w.writer == writer && w.unavailable.empty()) return &w;
  return nullptr;
}

// Median over the rounds in which both ran of a's time over b's.
std::string PairedRatio(const WriterRuns& a, const WriterRuns* b, bool withClose) {
  if (!b) return "";
  std::vector<double> ratios;
  for (size_t i = 0; i < a.rounds.size() && i < b->rounds.size(); ++i) {
    const TimedRun& x = a.rounds[i];
    const TimedRun& y = b->rounds[i];
    if (!x.ok || !y.ok) continue;
    double top = x.capture + (withClose ? x.close : 0);
    double bottom = y.capture + (withClose ? y.close : 0);
    if (bottom > 0) ratios.push_back(top / bottom);
  }
  return ratios.empty() ? "" : Fixed(Median(ratios), 3);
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

const char* WriterLabel(const std::string& writer) {
  if (writer == "avi1") return "orvella AVI 1.0";
  if (writer == "odml") return "orvella OpenDML";
  if (writer == "raw") return "raw write";
  if (writer == "lavf") return "libavformat";
  if (writer == "none") return "harness only";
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
  const WriterRuns* raw = Find(r, "raw");
  const WriterRuns* lavf = Find(r, "lavf");
  for (const WriterRuns& w : r.writers) {
    out << "| " << WriterLabel(w.writer) << " | ";
    if (!w.unavailable.empty()) {
      out << "n/a: " << w.unavailable << " | | | | | | | |\n";
      continue;
    }
    std::vector<double> capture, close, user, system;
    double peak = 0;
    int failed = 0;
    for (const TimedRun& t : w.rounds) {
      if (!t.ok) {
        ++failed;
        continue;
      }
      capture.push_back(t.capture);
      close.push_back(t.close);
      user.push_back(t.userCpu);
      system.push_back(t.systemCpu);
      peak = std::max(peak, t.peakRssKiB / 1024.0);
    }
    if (capture.empty()) {
      out << "FAILED in every round | | | | | | | |\n";
      continue;
    }
    double median = Median(capture);
    bool measured = w.writer != "none";
    out << Fixed(median, 3) << " (" << Fixed(*std::min_element(capture.begin(), capture.end()), 3)
        << "-" << Fixed(*std::max_element(capture.begin(), capture.end()), 3) << ")";
    if (failed) out << ", " << failed << " FAILED";
    out << " | " << (measured && median > 0 ? Fixed(r.streamBytes / 1e6 / median, 0) : "") << " | "
        << (measured ? PairedRatio(w, raw, false) : "") << " | "
        << (measured ? PairedRatio(w, lavf, false) : "") << " | " << Fixed(Median(close), 4)
        << " | " << (measured ? PairedRatio(w, raw, true) : "") << " | " << Fixed(peak, 1) << " | "
        << Fixed(Median(user), 2) << " + " << Fixed(Median(system), 2) << " |\n";
  }
  return out.str();
}

std::string FormatCosts(const std::vector<CostReport>& reports) {
  std::ostringstream out;
  out << "| workload | writer | system calls per sample, capture | system calls at open "
         "| system calls at close (per sample) | instructions per sample, capture (in memcpy) "
         "| instructions per frame, capture (in memcpy) | instructions at close (per sample) |\n";
  out << "|---|---|---|---|---|---|---|---|\n";
  for (const CostReport& c : reports) {
    // The harness's own loop, taken off every writer's instruction count.
    uint64_t harnessCapture = 0, harnessClose = 0;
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
        uint64_t capture = g.phase[1] > harnessCapture ? g.phase[1] - harnessCapture : 0;
        uint64_t close = g.phase[2] > harnessClose ? g.phase[2] - harnessClose : 0;
        out << PerSample(capture, c.chunks) << " (" << PerSample(g.copy[1], c.chunks) << ") | ";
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

}  // namespace bench
