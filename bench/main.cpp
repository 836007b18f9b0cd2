// orvella_bench: writes the same chunk stream with the library (AVI 1.0 and
// OpenDML), a raw sequential writer and libavformat, in paired rounds of
// shuffled order, and reports times, close times, peak memory, system calls
// and user-space instructions per sample side by side.
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "child.h"
#include "machine.h"
#include "report.h"
#include "runner.h"
#include "workload.h"
#include "writer.h"

namespace bench {

namespace {

const char kUsage[] =
    "usage: orvella_bench [options]\n"
    "  --workload LIST   W1-10m,W1-1h,W2,W3 or all (default all)\n"
    "  --target LIST     tmpfs,disk or all (default all)\n"
    "  --writer LIST     avi1,odml,raw,lavf,none or all (default all that were built)\n"
    "  --tmpfs-dir DIR   folder on tmpfs (default /dev/shm)\n"
    "  --disk-dir DIR    folder on the real disk (default /var/tmp)\n"
    "  --rounds N        counted rounds per workload and target (default 5)\n"
    "  --warmup N        uncounted rounds before them (default 1)\n"
    "  --seed N          seed of the shuffled order (default 1)\n"
    "  --frames N        frames (W3: chunks) of every timed run instead of the workload's\n"
    "  --small-frames N  frames of the strace and callgrind runs instead of the workload's\n"
    "  --no-timing       skip the timed rounds\n"
    "  --no-strace       skip the system call counts\n"
    "  --no-callgrind    skip the instruction counts\n"
    "  --out FILE        also write the report (markdown) to FILE\n"
    "  --smoke           everything, tiny, in a few seconds; no figure means anything\n";

struct Options {
  std::vector<std::string> workloads;
  std::vector<std::string> targets = {"tmpfs", "disk"};
  std::vector<std::string> writers;
  std::string tmpfsDir = "/dev/shm";
  std::string diskDir = "/var/tmp";
  int rounds = 5;
  int warmup = 1;
  unsigned seed = 1;
  uint64_t frames = 0;
  uint64_t smallFrames = 0;
  bool timing = true;
  bool trace = true;
  bool callgrind = true;
  bool smoke = false;
  std::string out;
};

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> items;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) items.push_back(item);
  return items;
}

bool ParseOptions(int argc, char** argv, Options* o) {
  for (const Workload& w : AllWorkloads()) o->workloads.push_back(w.name);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    std::string v = hasValue ? argv[i + 1] : "";
    if (a == "--no-timing") {
      o->timing = false;
    } else if (a == "--no-strace") {
      o->trace = false;
    } else if (a == "--no-callgrind") {
      o->callgrind = false;
    } else if (a == "--smoke") {
      o->smoke = true;
    } else if (!hasValue) {
      return false;
    } else {
      ++i;
      if (a == "--workload") {
        if (v != "all") o->workloads = Split(v);
      } else if (a == "--target") {
        if (v != "all") o->targets = Split(v);
      } else if (a == "--writer") {
        if (v != "all") o->writers = Split(v);
      } else if (a == "--tmpfs-dir") {
        o->tmpfsDir = v;
      } else if (a == "--disk-dir") {
        o->diskDir = v;
      } else if (a == "--rounds") {
        o->rounds = atoi(v.c_str());
      } else if (a == "--warmup") {
        o->warmup = atoi(v.c_str());
      } else if (a == "--seed") {
        o->seed = static_cast<unsigned>(strtoul(v.c_str(), nullptr, 10));
      } else if (a == "--frames") {
        o->frames = strtoull(v.c_str(), nullptr, 10);
      } else if (a == "--small-frames") {
        o->smallFrames = strtoull(v.c_str(), nullptr, 10);
      } else if (a == "--out") {
        o->out = v;
      } else {
        return false;
      }
    }
  }
  for (const std::string& w : o->workloads)
    if (!FindWorkload(w)) return false;
  for (const std::string& t : o->targets)
    if (t != "tmpfs" && t != "disk") return false;
  for (const std::string& w : o->writers)
    if (w != "avi1" && w != "odml" && w != "raw" && w != "lavf" && w != "none") return false;
  return o->rounds >= 1 && o->warmup >= 0;
}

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

bool Exists(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0;
}

void SyncVolume(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  syncfs(fd);
  close(fd);
}

// A cheap look at what a run left: "" when it looks right.
std::string CheckOutput(const std::string& writer, const std::string& path, uint64_t streamBytes) {
  struct stat s;
  bool exists = stat(path.c_str(), &s) == 0;
  if (writer == "none") return exists ? "file written" : "";
  if (!exists) return "no file";
  uint64_t size = static_cast<uint64_t>(s.st_size);
  if (writer == "raw") return size == streamBytes ? "" : "wrong length";
  char head[12] = {0};
  std::ifstream in(path, std::ios::binary);
  in.read(head, sizeof head);
  if (memcmp(head, "RIFF", 4) != 0 || memcmp(head + 8, "AVI ", 4) != 0) return "not RIFF AVI";
  return size > streamBytes ? "" : "too short";
}

class Bench {
 public:
  Bench(const Options& o, std::string module) : o_(o), module_(std::move(module)) {}

  bool PrepareTargets() {
    for (const std::string& t : o_.targets) {
      std::string dir = t == "tmpfs" ? o_.tmpfsDir : o_.diskDir;
      std::string pattern = dir + "/orvella-bench-XXXXXX";
      std::vector<char> text(pattern.begin(), pattern.end());
      text.push_back(0);
      if (!Exists(dir) || !mkdtemp(text.data())) {
        fprintf(stderr, "orvella_bench: no folder for %s in %s\n", t.c_str(), dir.c_str());
        if (t == "disk") return false;
        continue;  // no tmpfs here: skipped
      }
      scratch_.push_back({t, text.data()});
    }
    return !scratch_.empty();
  }

  ~Bench() {
    for (const auto& s : scratch_) rmdir(s.second.c_str());
  }

  std::string Header(const std::string& command) const {
    std::ostringstream out;
    out << "Machine: " << MachineLine() << "\n\n";
    for (const auto& s : scratch_)
      out << "- " << s.first << ": " << s.second << " (" << FileSystemOf(s.second) << ")\n";
    out << "\nDate: " << Today() << "\n\nCommand: `" << command << "`\n";
    return out.str();
  }

  std::vector<std::string> Writers() const {
    std::vector<std::string> all = {"avi1", "odml", "raw", "lavf", "none"};
    std::vector<std::string> chosen = o_.writers.empty() ? all : o_.writers;
    std::vector<std::string> kept;
    for (const std::string& w : all)
      if (std::find(chosen.begin(), chosen.end(), w) != chosen.end()) kept.push_back(w);
    return kept;
  }

  TargetReport RunTarget(const Workload& w, const std::string& target, const std::string& scratch) {
    TargetReport r;
    r.workload = w.name;
    r.target = target;
    r.where = scratch + ", " + FileSystemOf(scratch);
    r.frames = o_.frames ? o_.frames : o_.smoke ? w.smokeFrames : w.frames;
    r.streamBytes = w.StreamBytesFor(r.frames);
    r.rounds = o_.rounds;
    uint64_t needed = r.streamBytes + 16 * w.ChunksFor(r.frames) + (112u << 20);
    uint64_t free = WritableBytes(scratch);
    if (free < needed) {
      r.skipped = "needs " + std::to_string(needed >> 20) + " MiB, " + std::to_string(free >> 20) +
                  " MiB free";
      return r;
    }
    std::vector<size_t> active;
    for (const std::string& name : Writers()) {
      WriterRuns runs;
      runs.writer = name;
      if (name == "avi1" && !w.FitsAvi1(r.frames)) runs.unavailable = "over 4 GiB, one RIFF";
      if (name == "lavf" && module_.empty()) runs.unavailable = "libavformat not found";
      if (runs.unavailable.empty()) active.push_back(r.writers.size());
      r.writers.push_back(runs);
    }
    // Shuffled per round: a fixed order favours whoever runs in the same
    // slot of the machine's rhythm.
    std::mt19937 rng(o_.seed);
    Runner runner(SelfPath(), module_, scratch);
    for (int round = -o_.warmup; round < o_.rounds; ++round) {
      std::vector<size_t> order = active;
      std::shuffle(order.begin(), order.end(), rng);
      for (size_t index : order) {
        WriterRuns& runs = r.writers[index];
        ChildRequest request;
        request.writer = runs.writer;
        request.workload = w.name;
        request.frames = r.frames;
        request.path = scratch + "/" + w.name + "-" + runs.writer + ".avi";
        TimedRun t = runner.Timed(request);
        std::string problem = CheckOutput(runs.writer, request.path, r.streamBytes);
        if (!problem.empty()) t.ok = false;
        unlink(request.path.c_str());
        SyncVolume(scratch);
        fprintf(stderr, "%s %s %s %d/%d %s: capture %.3f s close %.4f s rss %.1f MiB%s%s\n",
                w.name.c_str(), target.c_str(), round < 0 ? "warm-up" : "round",
                round < 0 ? round + o_.warmup + 1 : round + 1, round < 0 ? o_.warmup : o_.rounds,
                runs.writer.c_str(), t.capture, t.close, t.peakRssKiB / 1024.0,
                t.ok ? "" : " FAILED ", problem.c_str());
        if (!t.ok) ++failures_;
        if (round >= 0) runs.rounds.push_back(t);
      }
    }
    return r;
  }

  CostReport RunCosts(const Workload& w, bool trace, bool callgrind) {
    CostReport c;
    c.workload = w.name.substr(0, w.name.find('-'));
    c.frames = o_.smallFrames ? o_.smallFrames : o_.smoke ? w.smokeFrames : w.smallFrames;
    c.chunks = w.ChunksFor(c.frames);
    c.hasVideo = w.hasVideo();
    const std::string& scratch = scratch_.front().second;  // tmpfs when there is one
    Runner runner(SelfPath(), module_, scratch);
    for (const std::string& name : Writers()) {
      if (name == "lavf" && module_.empty()) continue;
      c.writers.push_back(name);
      ChildRequest request;
      request.writer = name;
      request.workload = w.name;
      request.frames = c.frames;
      request.path = scratch + "/cost-" + name + ".avi";
      if (trace) {
        c.traces.push_back(runner.Traced(request));
        if (!c.traces.back().ok) ++failures_;
      }
      unlink(request.path.c_str());
      if (callgrind) {
        c.callgrinds.push_back(runner.Callgrind(request));
        if (!c.callgrinds.back().ok) ++failures_;
      }
      unlink(request.path.c_str());
      fprintf(stderr, "%s costs %s: done\n", c.workload.c_str(), name.c_str());
    }
    return c;
  }

  const std::vector<std::pair<std::string, std::string>>& scratch() const { return scratch_; }
  int failures() const { return failures_; }

 private:
  const Options& o_;
  std::string module_;
  std::vector<std::pair<std::string, std::string>> scratch_;  // target, folder
  int failures_ = 0;
};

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
  }
  std::string self = SelfPath();
  std::string module = self.substr(0, self.rfind('/') + 1) + kLavfModuleName;
  if (!Exists(module)) module.clear();

  std::string command;
  for (int i = 0; i < argc; ++i) command += (i ? " " : "") + std::string(argv[i]);
  Bench bench(o, module);
  if (!bench.PrepareTargets()) return 1;
  std::string report = bench.Header(command);
  fputs(report.c_str(), stdout);

  if (o.timing) {
    for (const std::string& name : o.workloads)
      for (const auto& s : bench.scratch()) {
        std::string table =
            "\n" + FormatTarget(bench.RunTarget(*FindWorkload(name), s.first, s.second));
        fputs(table.c_str(), stdout);
        fflush(stdout);
        report += table;
      }
  }

  bool trace = o.trace && ToolAvailable("strace");
#if defined(ORVELLA_BENCH_HAVE_CALLGRIND)
  bool callgrind = o.callgrind && ToolAvailable("valgrind");
#else
  bool callgrind = false;
#endif
  if (o.trace && !trace) fputs("orvella_bench: strace not found, no system call counts\n", stderr);
  if (o.callgrind && !callgrind)
    fputs("orvella_bench: valgrind not usable, no instruction counts\n", stderr);
  if (trace || callgrind) {
    std::vector<CostReport> costs;
    std::set<std::string> done;
    for (const std::string& name : o.workloads) {
      const Workload& w = *FindWorkload(name);
      // W1-10m and W1-1h differ only in length: one count serves both.
      if (!done.insert(name.substr(0, name.find('-'))).second) continue;
      // The smoke run keeps the slow valgrind part to one workload.
      if (o.smoke && !costs.empty()) break;
      costs.push_back(bench.RunCosts(w, trace, callgrind));
    }
    std::string table = "\n### System calls and user-space instructions per sample (on " +
                        bench.scratch().front().first + ")\n\n" + FormatCosts(costs);
    fputs(table.c_str(), stdout);
    report += table;
  }
  if (!o.out.empty()) {
    std::ofstream file(o.out);
    file << report;
    if (!file) return 1;
  }
  if (bench.failures()) fprintf(stderr, "orvella_bench: %d runs FAILED\n", bench.failures());
  return bench.failures() ? 1 : 0;
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv) { return bench::Main(argc, argv); }
