// orvella_bench: writes the same chunk stream with the library (AVI 1.0 and
// OpenDML), a raw sequential writer and libavformat, in paired rounds of
// shuffled order, and reports times, close times, peak memory, system calls
// and user-space instructions per sample side by side; then close time and
// memory over a capture's length, the segment wall, and the readers' cost.
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "bench.h"
#include "child.h"
#include "options.h"
#include "readback.h"
#include "report.h"
#include "runner.h"
#include "targets.h"
#include "workload.h"
#include "writer.h"

namespace bench {

namespace {

int ChildMain(int argc, char** argv) {
  ChildRequest r;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "--writer") r.writer = v;
    if (a == "--workload") r.workload = v;
    if (a == "--frames") r.frames = strtoull(v.c_str(), nullptr, 10);
    if (a == "--path") r.path = v;
    if (a == "--module") r.module = v;
    if (a == "--probe")
      r.probe = v == "trace" ? Probe::kTrace : v == "callgrind" ? Probe::kCallgrind : Probe::kNone;
  }
  return RunChild(r);
}

std::string SelfPath() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  path[n] = 0;
  return path;
}

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// The report goes to stdout part by part, as each is measured; stderr
// says how long each part took.
class Report {
 public:
  Report() : start_(Now()), last_(start_) {}
  void Add(const std::string& text) {
    fputs(text.c_str(), stdout);
    fflush(stdout);
    text_ += text;
    double now = Now();
    std::string title = text.substr(text.find_first_not_of('\n'));
    title = title.substr(0, title.find('\n'));
    fprintf(stderr, "orvella_bench: %.0f s, %.0f s in all: %s\n", now - last_, now - start_,
            title.substr(0, 60).c_str());
    last_ = now;
  }
  double Elapsed() const { return Now() - start_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  double start_, last_;
};

uint64_t FramesOf(const Options& o, const Workload& w) {
  return o.smoke ? w.smokeFrames : w.frames;
}

void RunThroughput(Bench& bench, Report& report, RunResults& results) {
  const Options& o = bench.options();
  for (const std::string& name : o.workloads)
    for (const Scratch& s : bench.scratch()) {
      const Workload& w = *FindWorkload(name);
      uint64_t frames = o.frames ? o.frames : FramesOf(o, w);
      results.throughput.push_back(bench.RunTarget(w, s, frames, o.rounds, o.warmup, AllWriters()));
      report.Add("\n" + FormatTarget(results.throughput.back()));
    }
}

void RunLengths(Bench& bench, Report& report, RunResults& results) {
  const Options& o = bench.options();
  int rounds = o.lengthRounds ? o.lengthRounds : o.rounds;
  // No warm-up: these runs are for close time and memory, and the
  // throughput rounds before them have warmed the machine.
  for (const std::string& name : o.lengths) {
    const Workload& w = *FindWorkload(name);
    results.lengths.push_back(
        bench.RunTarget(w, bench.Memory(), FramesOf(o, w), rounds, 0, AllWriters()));
  }
  if (!results.lengths.empty()) report.Add("\n" + FormatLengths(results.lengths));
}

// One run of each writer up to the wall; the library's file is read back
// by ffprobe, the validator and the inspector.
std::vector<Readback> RunWall(Bench& bench, Report& report, const Readers& readers) {
  const Options& o = bench.options();
  std::vector<Readback> validated;
  Workload w = WallWorkload(o.smoke ? 2 : o.wallSegments);
  auto inspect = [&](const std::string& writer, const std::string& path, WriterRuns* runs) {
    if (writer != "odml") return;
    bool tools = o.readers;
    std::string label = std::string("wall, ") + WriterLabel(writer);
    runs->readbacks.push_back(readers.Read(path, label, w.ChunksFor(w.frames), tools));
    if (tools) validated.push_back(runs->readbacks.back());
  };
  TargetReport wall =
      bench.RunTarget(w, bench.Memory(), w.frames, 1, 0, {"odml", "raw", "lavf"}, inspect);
  report.Add("\n" + FormatWall(wall));
  return validated;
}

void RunReaders(Bench& bench, Report& report, const Readers& readers, std::vector<Readback> files) {
  const Options& o = bench.options();
  std::string note;
  if (!readers.toolsMissing().empty())
    note = "Validator and inspector not measured: " + readers.toolsMissing() + ".";
  if (!readers.haveFfprobe()) note += (note.empty() ? "" : " ") + std::string("ffprobe not found.");
  // The floor (a process reading a tiny file), a file of real DV frames,
  // and many small chunks over many segments.
  const Workload& tiny = *FindWorkload("DV-10m");
  const Workload& dv = *FindWorkload("W1-10m");
  const Workload& day = *FindWorkload("DV-24h");
  std::vector<Readback> measured;
  measured.push_back(bench.WriteAndRead(tiny, bench.Memory(), 20, "DV, 20 frames", readers));
  measured.push_back(bench.WriteAndRead(dv, bench.Memory(), FramesOf(o, dv),
                                        o.smoke ? "W1" : "W1-10m (DV, 10 min)", readers));
  measured.push_back(bench.WriteAndRead(day, bench.Memory(), FramesOf(o, day),
                                        o.smoke ? "DV tiny" : "DV-24h (tiny frames)", readers));
  for (const Readback& f : files) measured.push_back(f);
  report.Add("\n### Reading the OpenDML files back (" + bench.Memory().target + ")\n\n" +
             FormatReadbacks(measured, note));
}

void RunCosts(Bench& bench, Report& report, RunResults& results) {
  const Options& o = bench.options();
  bool trace = o.trace && ToolAvailable("strace");
#if defined(ORVELLA_BENCH_HAVE_CALLGRIND)
  bool callgrind = o.callgrind && ToolAvailable("valgrind");
#else
  bool callgrind = false;
#endif
  if (o.trace && !trace) fputs("orvella_bench: strace not found, no system call counts\n", stderr);
  if (o.callgrind && !callgrind)
    fputs("orvella_bench: valgrind not usable, no instruction counts\n", stderr);
  if (!trace && !callgrind) return;
  std::vector<std::string> names = o.workloads;
  // Tiny DV over two segments: the rollover's own calls, spread.
  if (!o.lengths.empty()) names.push_back(o.lengths.front());
  std::set<std::string> done;
  for (const std::string& name : names) {
    const Workload& w = *FindWorkload(name);
    // W1-10m and W1-1h differ only in length: one count serves both.
    if (!done.insert(name.substr(0, name.find('-'))).second) continue;
    // The smoke run keeps the slow valgrind part to one workload.
    if (o.smoke && !results.costs.empty()) break;
    uint64_t frames = o.smallFrames ? o.smallFrames : o.smoke ? w.smokeFrames : w.smallFrames;
    results.costs.push_back(bench.RunCosts(w, frames, trace, callgrind));
  }
  report.Add("\n### System calls and user-space instructions per sample (on " +
             bench.Memory().target + ")\n\n" + FormatCosts(results.costs));
}

int Main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--child") == 0) return ChildMain(argc, argv);
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    fputs(kUsage, stderr);
    return 2;
  }
  if (o.smoke) {
    o.rounds = 2;
    o.warmup = 1;
    o.lengthRounds = 1;
  }
  std::string self = SelfPath();
  std::string folder = self.substr(0, self.rfind('/'));
  std::string module = folder + "/" + kLavfModuleName;
  if (access(module.c_str(), R_OK) != 0) module.clear();

  std::string command;
  for (int i = 0; i < argc; ++i) command += (i ? " " : "") + std::string(argv[i]);
  Bench bench(o, self, module);
  if (!bench.PrepareTargets()) return 1;
  Readers readers(o.toolsDir.empty() ? folder : o.toolsDir);
  Report report;
  RunResults results;
  report.Add(bench.Header(command));
  if (o.timing) RunThroughput(bench, report, results);
  RunLengths(bench, report, results);
  std::vector<Readback> wallFiles;
  if (o.wallSegments > 0) wallFiles = RunWall(bench, report, readers);
  if (o.readers) RunReaders(bench, report, readers, wallFiles);
  RunCosts(bench, report, results);
  report.Add("\n### Against the targets\n\n" + FormatTargets(results));
  char took[64];
  snprintf(took, sizeof took, "\nThe whole run took %.1f minutes.\n", report.Elapsed() / 60);
  report.Add(took);
  if (!o.out.empty()) {
    std::ofstream file(o.out);
    file << report.text();
    if (!file) return 1;
  }
  if (bench.failures()) fprintf(stderr, "orvella_bench: %d runs FAILED\n", bench.failures());
  return bench.failures() ? 1 : 0;
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv) { return bench::Main(argc, argv); }
