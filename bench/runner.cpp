/*
 * Runs child processes to their end and parses what they leave behind. A Runner method turns a
 * request into a command line for this same program, puts strace or valgrind in front if needed,
 * and hands it to Spawn, which goes through SpawnProcess. The child's own figures come back in a
 * "result" line on stdout, while system call and instruction counts are read from files under the
 * scratch directory. Those file names are fixed, so two runs at once must not share that
 * directory.
 */
#include "runner.h"

#include <ctype.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace bench {

namespace {

const char* ProbeName(Probe p) {
  return p == Probe::kTrace ? "trace" : p == Probe::kCallgrind ? "callgrind" : "none";
}

bool ParseResult(const std::string& out, TimedRun* run) {
  size_t at = out.rfind("result ");
  if (at == std::string::npos) return false;
  std::istringstream in(out.substr(at + 7));
  int ok = 0;
  in >> ok >> run->open >> run->capture >> run->close >> run->peakRssKiB;
  if (!in) return false;
  run->ok = ok == 1;
  return true;
}

// strace -f -o lines: "<pid> <name>(<args>) = <result>".
void ParseTrace(const std::string& file, TraceRun* run) {
  std::ifstream in(file);
  std::string line;
  int phase = -1;
  while (std::getline(in, line)) {
    size_t mark = line.find(kTraceMark);
    if (mark != std::string::npos) {
      // The digit after the mark is the phase of the lines that follow; the marking call itself is
      // not counted. Anything outside 0 to 2 stops counting until the next mark.
      phase = line[mark + strlen(kTraceMark)] - '0';
      continue;
    }
    if (phase < 0 || phase > 2) continue;
    size_t p = line.find(' ');
    if (p == std::string::npos) continue;
    while (p < line.size() && line[p] == ' ') ++p;
    size_t end = line.find('(', p);
    if (end == std::string::npos || end == p) continue;
    std::string name = line.substr(p, end - p);
    // Drops the second half of a call that strace split, such as "<... read resumed>", so the call
    // counts once, from its first line.
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
      continue;
    ++run->phase[phase][name];
  }
}

// Self cost of the memcpy and memmove variants in one callgrind dump. A
// cost line counts for the current function unless it follows "calls=",
// where it is the inclusive cost of a call; names are compressed as
// "fn=(id) name" on first use and "fn=(id)" after.
uint64_t CopyCost(std::ifstream& in) {
  std::map<std::string, std::string> names;
  std::string line, function;
  bool afterCall = false;
  uint64_t cost = 0;
  // "(12) memcpy" stores memcpy under "(12)" and returns it; a later "(12)" looks it up. A field
  // without an id comes back unchanged.
  auto name = [&](const std::string& field) {
    size_t close = field.find(')');
    if (field.empty() || field[0] != '(' || close == std::string::npos) return field;
    std::string id = field.substr(0, close + 1);
    if (close + 1 < field.size()) names[id] = field.substr(close + 2);
    return names[id];
  };
  while (std::getline(in, line)) {
    if (line.compare(0, 3, "fn=") == 0) {
      function = name(line.substr(3));
    } else if (line.compare(0, 4, "cfn=") == 0) {
      // The result is not needed, but this may be the line that spells the name out. Without it a
      // later "fn=(12)" would resolve to an empty name and its copies would go uncounted.
      name(line.substr(4));
    } else if (line.compare(0, 6, "calls=") == 0) {
      afterCall = true;
      continue;
    } else if (!line.empty() && (isdigit(static_cast<unsigned char>(line[0])) || line[0] == '+' ||
                                 line[0] == '-' || line[0] == '*')) {
      if (!afterCall && (function.find("memcpy") != std::string::npos ||
                         function.find("memmove") != std::string::npos)) {
        size_t space = line.find(' ');
        // The count follows the single position column: "+3 40" adds 40.
        if (space != std::string::npos) cost += strtoull(line.c_str() + space + 1, nullptr, 10);
      }
    }
    afterCall = false;
  }
  return cost;
}

// Each CALLGRIND_DUMP_STATS_AT writes a file whose "desc: Trigger:" line
// names the phase and whose "totals:" (or "summary:") line holds its count.
void ParseCallgrind(const std::string& dir, CallgrindRun* run) {
  static const char* const kPhases[] = {"open", "capture", "close"};
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  int found = 0;
  while (dirent* e = readdir(d)) {
    if (strncmp(e->d_name, "cg.out", 6) != 0) continue;
    std::string path = dir + "/" + e->d_name;
    std::ifstream in(path);
    std::string line, trigger;
    uint64_t total = 0;
    bool haveTotal = false;
    while (std::getline(in, line)) {
      if (line.compare(0, 14, "desc: Trigger:") == 0) trigger = line;
      if (line.compare(0, 7, "totals:") == 0 || line.compare(0, 8, "summary:") == 0) {
        total = strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
        haveTotal = true;
      }
    }
    if (!haveTotal) continue;
    for (int i = 0; i < 3; ++i) {
      std::string tail = std::string("Client Request: ") + kPhases[i];
      // Only the end of the trigger line is compared, so a dump written for another reason, such
      // as program exit, matches no phase.
      if (trigger.size() >= tail.size() &&
          trigger.compare(trigger.size() - tail.size(), tail.size(), tail) == 0) {
        run->phase[i] = total;
        std::ifstream again(path);
        run->copy[i] = CopyCost(again);
        ++found;
      }
    }
  }
  closedir(d);
  // This can only lower ok: a child that succeeded still fails the run unless three dumps matched.
  run->ok = run->ok && found == 3;
}

void RemoveTree(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    unlink((dir + "/" + e->d_name).c_str());
  }
  closedir(d);
  rmdir(dir.c_str());
}

// Runs argv to its end; out, when given, receives its stdout, which is
// otherwise read and dropped.
bool SpawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  std::string* out, rusage* usage, int* status) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when exec fails. _exit skips the exit handlers and stdio buffers inherited from
    // the parent.
    _exit(127);
  }
  // The parent must drop its write end, or the loop below would never see end of file. The pipe is
  // emptied before the wait because a child blocked on a full pipe would never exit.
  close(fds[1]);
  char buffer[65536];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    if (out) out->append(buffer, n);
  close(fds[0]);
  return wait4(pid, status, 0, usage) == pid;
}

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

}  // namespace

Runner::Runner(std::string self, std::string module, std::string scratch)
    : self_(std::move(self)), module_(std::move(module)), scratch_(std::move(scratch)) {}

std::vector<std::string> Runner::ChildArgs(const ChildRequest& r) const {
  return {self_,        "--child",
          "--writer",   r.writer,
          "--workload", r.workload,
          "--frames",   std::to_string(r.frames),
          "--path",     r.path,
          "--module",   module_,
          "--probe",    ProbeName(r.probe)};
}

// True only for a normal exit with code 0, though CPU times are filled for a failed child too.
// Peak memory is left to ParseResult, which takes the child's own figure.
bool Runner::Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   std::string* out, TimedRun* run) const {
  rusage usage;
  int status = 0;
  if (!SpawnProcess(argv, env, out, &usage, &status)) return false;
  run->userCpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6;
  run->systemCpu = usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TimedRun Runner::Timed(ChildRequest r) const {
  r.probe = Probe::kNone;
  TimedRun run;
  std::string out;
  bool exited = Spawn(ChildArgs(r), {}, &out, &run);
  if (!ParseResult(out, &run)) run.ok = false;
  run.ok = run.ok && exited;
  return run;
}

TraceRun Runner::Traced(ChildRequest r) const {
  r.probe = Probe::kTrace;
  std::string file = scratch_ + "/strace.txt";
  // -o keeps the trace out of stdout, where the child's result line is still expected.
  std::vector<std::string> argv = {"strace", "-f", "-qq", "-e", "signal=none", "-o", file, "--"};
  for (const std::string& a : ChildArgs(r)) argv.push_back(a);
  TimedRun timed;
  std::string out;
  TraceRun run;
  run.ok = Spawn(argv, {}, &out, &timed) && ParseResult(out, &timed) && timed.ok;
  ParseTrace(file, &run);
  unlink(file.c_str());
  return run;
}

CallgrindRun Runner::Callgrind(ChildRequest r) const {
  r.probe = Probe::kCallgrind;
  std::string dir = scratch_ + "/callgrind";
  // Clears dumps left by an interrupted run, which ParseCallgrind would count with the new ones.
  // If the directory cannot be removed, mkdir fails and ok stays false.
  RemoveTree(dir);
  CallgrindRun run;
  if (mkdir(dir.c_str(), 0700) != 0) return run;
  // Collection starts switched off, so start-up work stays out of the counts. Without
  // per-instruction dumps, a cost line has the one position column CopyCost relies on.
  std::vector<std::string> argv = {"valgrind",
                                   "--tool=callgrind",
                                   "-q",
                                   "--collect-atstart=no",
                                   "--dump-instr=no",
                                   "--callgrind-out-file=" + dir + "/cg.out"};
  for (const std::string& a : ChildArgs(r)) argv.push_back(a);
  TimedRun timed;
  std::string out;
  // Symbols bound at start: lazy binding would charge the first calls.
  run.ok = Spawn(argv, {"LD_BIND_NOW=1"}, &out, &timed) && ParseResult(out, &timed) && timed.ok;
  // Comes after ok is set, which it may lower, and before the dumps are deleted.
  ParseCallgrind(dir, &run);
  RemoveTree(dir);
  return run;
}

ToolRun RunTool(const std::vector<std::string>& argv, bool keepOutput) {
  ToolRun run;
  rusage usage;
  int status = 0;
  double start = Now();
  if (!SpawnProcess(argv, {}, keepOutput ? &run.out : nullptr, &usage, &status)) return run;
  run.seconds = Now() - start;
  run.peakRssKiB = usage.ru_maxrss;
  // Death by a signal becomes 128 plus its number, as in a shell: SIGKILL gives 137. A tool that
  // itself exits with 127 also counts as not started.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.started = run.exitCode != 127;
  return run;
}

bool ToolAvailable(const char* name) {
  std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return system(command.c_str()) == 0;
}

}  // namespace bench
