/*
 * Runs each chosen writer through a Runner, checks or measures the result and gathers the figures
 * into reports. PrepareTargets has to succeed first: it fills scratch_, the folders the runs write
 * to, whose first entry Memory() returns. RunTarget times the writers against each other in
 * rounds, RunCosts traces them or runs them under callgrind, and WriteAndRead reads a single
 * capture back. Files are unlinked after use, and failed runs add up in failures_ over all these
 * calls.
 */
#include "bench.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "machine.h"
#include "runner.h"

namespace bench {

namespace {

bool Exists(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0;
}

// syncfs flushes the whole file system that holds dir, so one run's pending writes do not slow the
// next. If the folder cannot be opened, the flush is skipped silently.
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
  // Zero-filled, so a file shorter than 12 bytes leaves zeros in head and fails the signature
  // test.
  char head[12] = {0};
  std::ifstream in(path, std::ios::binary);
  in.read(head, sizeof head);
  if (memcmp(head, "RIFF", 4) != 0 || memcmp(head + 8, "AVI ", 4) != 0) return "not RIFF AVI";
  return size > streamBytes ? "" : "too short";
}

}  // namespace

const std::vector<std::string>& AllWriters() {
  static const std::vector<std::string> all = {"avi1", "odml", "raw", "lavf", "none", "capi",
                                                  "queued"};
  return all;
}

// o is kept by reference, so the Options must outlive the Bench.
Bench::Bench(const Options& o, std::string self, std::string module)
    : o_(o), self_(std::move(self)), module_(std::move(module)) {}

// rmdir removes only empty folders, so one that still holds a file stays behind.
Bench::~Bench() {
  for (const Scratch& s : scratch_) rmdir(s.dir.c_str());
}

bool Bench::PrepareTargets() {
  for (const std::string& t : o_.targets) {
    std::string dir = t == "tmpfs" ? o_.tmpfsDir : o_.diskDir;
    std::string pattern = dir + "/orvella-bench-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, zero-terminated copy; the real
    // folder name is then read from it.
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

std::string Bench::Header(const std::string& command) const {
  std::ostringstream out;
  out << "Machine: " << MachineLine() << "\n\n";
  for (const Scratch& s : scratch_)
    out << "- " << s.target << ": " << s.dir << " (" << FileSystemOf(s.dir) << ")\n";
  out << "\nDate: " << Today() << "\n\nCommand: `" << command << "`\n";
  return out.str();
}

// Keeps the order of the list passed in. With no writers picked in the options, all but capi and
// queued stay; otherwise just the picked ones do.
std::vector<std::string> Bench::Chosen(const std::vector<std::string>& writers) const {
  std::vector<std::string> kept;
  for (const std::string& w : writers)
    if ((o_.writers.empty() && w != "capi" && w != "queued") ||
        std::find(o_.writers.begin(), o_.writers.end(), w) != o_.writers.end())
      kept.push_back(w);
  return kept;
}

TargetReport Bench::RunTarget(const Workload& w, const Scratch& s, uint64_t frames, int rounds,
                              int warmup, const std::vector<std::string>& writers,
                              const Inspector& inspect) {
  TargetReport r;
  r.workload = w.name;
  r.target = s.target;
  r.where = s.dir + ", " + FileSystemOf(s.dir);
  r.frames = frames;
  r.chunks = w.ChunksFor(frames);
  r.streamBytes = w.StreamBytesFor(frames);
  r.rounds = rounds;
  // Room for one file is enough, since each is deleted before the next run. Beyond the samples
  // this asks for 16 bytes a chunk and 112 MiB: 6000 chunks add 96000 bytes to the 112 MiB.
  uint64_t needed = r.streamBytes + 16 * r.chunks + (112u << 20);
  uint64_t free = WritableBytes(s.dir);
  if (s.target == "tmpfs" && r.streamBytes > (o_.tmpfsLimitMiB << 20)) {
    r.skipped = "the file would be " + std::to_string(r.streamBytes >> 20) + " MiB, over the " +
                std::to_string(o_.tmpfsLimitMiB) + " MiB allowed on tmpfs (--tmpfs-limit-mb)";
    return r;
  }
  if (free < needed) {
    r.skipped = "needs " + std::to_string(needed >> 20) + " MiB, " + std::to_string(free >> 20) +
                " MiB free";
    return r;
  }
  // Indexes into r.writers, not pointers, since push_back may move the entries. An unavailable
  // writer stays in the report with its reason but is not run.
  std::vector<size_t> active;
  for (const std::string& name : Chosen(writers)) {
    WriterRuns runs;
    runs.writer = name;
    if (name == "avi1" && !w.FitsAvi1(frames)) runs.unavailable = "over 4 GiB, one RIFF";
    if (name == "lavf" && module_.empty()) runs.unavailable = "libavformat not found";
    if (runs.unavailable.empty()) active.push_back(r.writers.size());
    r.writers.push_back(runs);
  }
  // Shuffled per round: a fixed order favours whoever runs in the same
  // slot of the machine's rhythm.
  std::mt19937 rng(o_.seed);
  Runner runner(self_, module_, s.dir);
  // Negative rounds are warm-ups: warmup 2 and rounds 5 run from -2 to 4, and only 0 to 4 are
  // recorded.
  for (int round = -warmup; round < rounds; ++round) {
    std::vector<size_t> order = active;
    // rng carries on through the warm-ups, so the same seed with another warmup count can give the
    // counted rounds different orders.
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t index : order) {
      WriterRuns& runs = r.writers[index];
      ChildRequest request;
      request.writer = runs.writer;
      request.workload = w.name;
      request.frames = frames;
      request.path = s.dir + "/" + w.name + "-" + runs.writer + ".avi";
      TimedRun t = runner.Timed(request);
      std::string problem = CheckOutput(runs.writer, request.path, r.streamBytes);
      if (!problem.empty()) t.ok = false;
      // A failed run is recorded too, with ok false; inspect gets only files that passed.
      if (round >= 0) runs.rounds.push_back(t);
      if (round >= 0 && t.ok && inspect) inspect(runs.writer, request.path, &runs);
      // Deleted before the sync, so the flush covers the deletion and need not write out data that
      // is no longer wanted.
      unlink(request.path.c_str());
      SyncVolume(s.dir);
      fprintf(stderr, "%s %s %s %d/%d %s: capture %.3f s close %.4f s rss %.1f MiB%s%s\n",
              w.name.c_str(), s.target.c_str(), round < 0 ? "warm-up" : "round",
              round < 0 ? round + warmup + 1 : round + 1, round < 0 ? warmup : rounds,
              runs.writer.c_str(), t.capture, t.close, t.peakRssKiB / 1024.0,
              t.ok ? "" : " FAILED ", problem.c_str());
      if (!t.ok) ++failures_;
    }
  }
  return r;
}

CostReport Bench::RunCosts(const Workload& w, uint64_t frames, bool trace, bool callgrind) {
  CostReport c;
  // Cuts the name at its first dash; without one, find gives npos and the whole name stays.
  c.workload = w.name.substr(0, w.name.find('-'));
  if (w.videoBytes < 1024 && w.hasVideo()) c.workload += " tiny";
  c.frames = frames;
  c.chunks = w.ChunksFor(c.frames);
  c.hasVideo = w.hasVideo();
  const std::string& scratch = Memory().dir;
  Runner runner(self_, module_, scratch);
  for (const std::string& name : Chosen(AllWriters())) {
    if (name == "lavf" && module_.empty()) continue;
    if (name == "avi1" && !w.FitsAvi1(frames)) continue;
    // Pushed only after the skips above, so that entry i of writers matches entry i of traces and
    // of callgrinds when those are asked for.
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

Readback Bench::WriteAndRead(const Workload& w, const Scratch& s, uint64_t frames,
                             const std::string& label, const Readers& readers) {
  Runner runner(self_, module_, s.dir);
  ChildRequest request;
  request.writer = "odml";
  request.workload = w.name;
  request.frames = frames;
  request.path = s.dir + "/read-" + w.name + ".avi";
  TimedRun t = runner.Timed(request);
  Readback r;
  if (t.ok) {
    r = readers.Read(request.path, label, w.ChunksFor(frames), true);
  } else {
    // Only the label is set here; the caller still gets a Readback, and the failure shows in its
    // label and in failures_.
    r.label = label + " (capture FAILED)";
    ++failures_;
  }
  unlink(request.path.c_str());
  fprintf(stderr, "readback %s: done\n", label.c_str());
  return r;
}

}  // namespace bench
