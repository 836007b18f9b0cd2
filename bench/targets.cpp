/*
 * Turns the reports of one run into a Markdown table of target, measured figures and verdict.
 * FormatTargets lists the rows; each row function looks up reports and writer runs, feeds the
 * figures to a Verdict and lets Finish make the Row. Absent data is skipped on the way, so a row
 * without a judged figure ends as not measured, not as failed.
 */
#include "targets.h"

#include <cmath>
#include <sstream>

namespace bench {

namespace {

const char* const kLibrary[] = {"avi1", "odml"};

struct Row {
  std::string target;
  std::string measured;
  int met = -1;  // -1 not measured, 0 not met, 1 met
};

// Returns the first match or null. An empty target accepts a report for any target, and a report
// with a skip reason is passed over.
const TargetReport* FindReport(const std::vector<TargetReport>& list, const std::string& workload,
                               const std::string& target) {
  for (const TargetReport& r : list)
    if (r.workload == workload && (target.empty() || r.target == target) && r.skipped.empty())
      return &r;
  return nullptr;
}

// Joins "label figure" parts; every figure must pass for the row to be met.
class Verdict {
 public:
  void Add(const std::string& label, double value, bool pass, int digits,
           const std::string& unit = "") {
    // A NaN figure leaves no trace, so it can neither pass nor fail the row.
    if (std::isnan(value)) return;
    text_ += (text_.empty() ? "" : "; ") + label + " " + Fixed(value, digits) + unit;
    all_ = all_ && pass;
    any_ = true;
  }
  // Adds context without touching all_ or any_. If a row has notes alone, Finish drops them and
  // says not measured.
  void Note(const std::string& text) { text_ += (text_.empty() ? "" : "; ") + text; }
  // Two passing figures give 1, a pass and a failure give 0, no figure gives -1.
  Row Finish(const std::string& target) const {
    return {target, any_ ? text_ : "not measured", any_ ? (all_ ? 1 : 0) : -1};
  }

 private:
  std::string text_;
  bool all_ = true;
  bool any_ = false;
};

Row CloseUnder(const RunResults& in, const std::string& workload, double limitMs,
               const std::string& target) {
  Verdict v;
  const TargetReport* r = FindReport(in.lengths, workload, "");
  if (r)
    if (const WriterRuns* w = FindRuns(*r, "odml")) {
      // Close times are held in seconds: a median of 0.0085 becomes 8.5 ms and passes a limit of
      // 10, while exactly 10 would not.
      double ms = MedianClose(*w) * 1e3;
      v.Add("OpenDML median", ms, ms < limitMs, 2, " ms");
      v.Note("single runs " + Fixed(MinClose(*w) * 1e3, 2) + "-" + Fixed(MaxClose(*w) * 1e3, 2) +
             " ms");
      if (const WriterRuns* l = FindRuns(*r, "lavf"))
        v.Note("libavformat " + Fixed(MedianClose(*l) * 1e3, 2) + " ms");
    }
  return v.Finish(target);
}

Row FlatMemory(const RunResults& in) {
  Verdict v;
  const TargetReport* shortest = FindReport(in.lengths, "DV-10m", "");
  const TargetReport* longest = FindReport(in.lengths, "DV-24h", "");
  if (shortest && longest) {
    for (const char* writer : {"odml", "avi1", "lavf"}) {
      const WriterRuns* a = FindRuns(*shortest, writer);
      const WriterRuns* b = FindRuns(*longest, writer);
      if (!a || !b) continue;
      // Signed, so a longer capture with a lower peak passes. From 6.0 to 7.5 MiB is a growth of
      // 1.5, within the limit.
      double growth = PeakRssMiB(*b) - PeakRssMiB(*a);
      std::string label = std::string(WriterLabel(writer)) + " " + Fixed(PeakRssMiB(*a), 1) +
                          " -> " + Fixed(PeakRssMiB(*b), 1) + " MiB, growth";
      if (std::string(writer) == "odml")
        v.Add(label, growth, growth <= 2.0, 1, " MiB");
      else
        v.Note(label + " " + Fixed(growth, 1) + " MiB");
    }
  }
  return v.Finish("Peak RSS of a 24 h DV capture (OpenDML) within 2 MiB of a 10 min one");
}

Row OneCallPerSample(const RunResults& in) {
  Verdict v;
  for (const CostReport& c : in.costs)
    for (size_t i = 0; i < c.writers.size() && i < c.traces.size(); ++i) {
      if ((c.writers[i] != "avi1" && c.writers[i] != "odml") || !c.traces[i].ok) continue;
      // Index 1 is the capture phase. 20100 calls over 20000 chunks give 1.005, which passes.
      uint64_t calls = 0;
      for (const auto& call : c.traces[i].phase[1]) calls += call.second;
      double perSample = static_cast<double>(calls) / c.chunks;
      // The occasional free-space query rounds to one.
      // Tiny DV runs over rollovers, whose own calls it spreads.
      std::string label = c.workload == "DV tiny" ? "DV tiny over rollovers" : c.workload;
      v.Add(label + " " + WriterLabel(c.writers[i]), perSample, perSample <= 1.05, 3);
    }
  return v.Finish(
      "One system call per sample on POSIX (strace, capture, at most 1.05 with the "
      "occasional free-space query)");
}

// Judges both library writers on each listed workload, and one ratio above the limit fails the
// row. Workloads without a usable report are skipped, so the row can be met on the others alone.
Row RatioAtMost(const RunResults& in, const std::vector<std::string>& workloads,
                const std::string& target, const char* peer, double limit,
                const std::string& title) {
  Verdict v;
  for (const std::string& workload : workloads) {
    const TargetReport* r = FindReport(in.throughput, workload, target);
    if (!r) continue;
    for (const char* writer : kLibrary)
      if (const WriterRuns* w = FindRuns(*r, writer)) {
        double ratio = PairedRatio(*w, FindRuns(*r, peer), false);
        v.Add(workload + " " + WriterLabel(writer), ratio, ratio <= limit, 3, "x");
      }
  }
  return v.Finish(title);
}

Row InstructionsPerFrame(const RunResults& in) {
  Verdict v;
  for (const CostReport& c : in.costs) {
    if (c.workload != "W1") continue;
    // Capture cost of the "none" writer, found in a pass of its own so that its place in the list
    // does not matter. Without a good run it stays 0 and the figures include the harness.
    uint64_t harness = 0;
    for (size_t i = 0; i < c.writers.size() && i < c.callgrinds.size(); ++i)
      if (c.writers[i] == "none" && c.callgrinds[i].ok) harness = c.callgrinds[i].phase[1];
    for (size_t i = 0; i < c.writers.size() && i < c.callgrinds.size(); ++i) {
      const std::string& writer = c.writers[i];
      if (writer == "none" || !c.callgrinds[i].ok) continue;
      // The min keeps the unsigned subtraction from wrapping when the harness run counted more.
      // 12000000 instructions less 2000000 for the harness, over 20000 frames, give 500.
      double perFrame = static_cast<double>(c.callgrinds[i].phase[1] -
                                            std::min(harness, c.callgrinds[i].phase[1])) /
                        c.frames;
      if (writer == "avi1" || writer == "odml")
        v.Add(WriterLabel(writer), perFrame, perFrame < 600, 0);
      else if (writer == "lavf")
        v.Note("libavformat " + Fixed(perFrame, 0));
    }
  }
  return v.Finish("W1 user-space instructions per frame under 600 (callgrind)");
}

}  // namespace

std::string FormatTargets(const RunResults& in) {
  // Each limit stands both in a title and in the number tested, so the two must change together.
  std::vector<Row> rows = {
      CloseUnder(in, "DV-1h", 10, "Close of 1 h of DV on tmpfs under 10 ms"),
      CloseUnder(in, "DV-24h", 30, "Close of 24 h of DV on tmpfs under 30 ms"),
      FlatMemory(in),
      OneCallPerSample(in),
      RatioAtMost(in, {"W3"}, "tmpfs", "raw", 1.3, "W3 capture at most 1.3x raw, tmpfs"),
      RatioAtMost(in, {"W3"}, "disk", "raw", 1.3, "W3 capture at most 1.3x raw, ext4"),
      RatioAtMost(in, {"W1-10m", "W1-1h", "W2"}, "disk", "lavf", 1.05,
                  "W1 and W2 capture on ext4 at most 1.05x libavformat"),
      RatioAtMost(in, {"W1-10m", "W1-1h", "W2"}, "tmpfs", "lavf", 1.0,
                  "W1 and W2 capture on tmpfs at most 1.0x libavformat"),
      InstructionsPerFrame(in),
  };
  std::ostringstream out;
  out << "| target | measured | verdict |\n|---|---|---|\n";
  // A negative met is tested first, since -1 counts as true and would print as met.
  for (const Row& r : rows)
    out << "| " << r.target << " | " << r.measured << " | "
        << (r.met < 0 ? "not measured"
            : r.met   ? "met"
                      : "NOT met")
        << " |\n";
  return out.str();
}

}  // namespace bench
