/*
 * Turns the command line into an Options, or refuses it. The workload lists are filled in first
 * with the names of each table, the other defaults come from the initializers in options.h, and
 * each argument then overwrites its own field, so the last use of a repeated option counts.
 * Workload names are checked as they are read. Targets, writers and number ranges are checked
 * once, after the last argument. On false the Options may be half filled, so the caller prints
 * kUsage and stops.
 */
#include "options.h"

#include <stdlib.h>

#include <sstream>

#include "workload.h"

namespace bench {

// The defaults quoted here are plain text. The values in force are set in options.h and at the top
// of ParseOptions, so a changed default has to be edited in both places.
const char kUsage[] =
    "usage: orvella_bench [options]\n"
    "  --workload LIST     W1-10m,W1-1h,W2,W3, all or none (default all)\n"
    "  --lengths LIST      DV-10m,DV-1h,DV-4h,DV-24h, all or none (default all): close time\n"
    "                      and memory over the capture length, tiny frames, on tmpfs\n"
    "  --wall-segments N   the segment wall: N full OpenDML segments (default 1022, 0 skips)\n"
    "  --target LIST       tmpfs,disk or all (default all)\n"
    "  --writer LIST       avi1,odml,raw,lavf,none,capi,queued or all (default all that were built\n"
    "                      but capi and queued: the C interface without and with a queue)\n"
    "  --tmpfs-dir DIR     folder on tmpfs (default /dev/shm)\n"
    "  --disk-dir DIR      folder on the real disk (default /var/tmp)\n"
    "  --tmpfs-limit-mb N  throughput files larger than this go to the disk only (default 4608)\n"
    "  --tools-dir DIR     where avivalidate and aviinspect are (default: next to this program)\n"
    "  --rounds N          counted rounds per workload and target (default 5)\n"
    "  --length-rounds N   counted rounds per capture length (default: --rounds)\n"
    "  --warmup N          uncounted rounds before them (default 1)\n"
    "  --seed N            seed of the shuffled order (default 1)\n"
    "  --frames N          frames (W3: chunks) of every throughput run instead of the workload's\n"
    "  --small-frames N    frames of the strace and callgrind runs instead of the workload's\n"
    "  --no-timing         skip the throughput rounds\n"
    "  --no-readers        skip the validator, inspector and ffprobe timings\n"
    "  --no-strace         skip the system call counts\n"
    "  --no-callgrind      skip the instruction counts\n"
    "  --out FILE          also write the report (markdown) to FILE\n"
    "  --smoke             everything, tiny, in a few seconds; no figure means anything\n";

namespace {

// Empty items are dropped: "W2,,W3," gives W2 and W3, and an empty string gives an empty list.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> items;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) items.push_back(item);
  return items;
}

std::vector<std::string> Names(const std::vector<Workload>& list) {
  std::vector<std::string> names;
  for (const Workload& w : list) names.push_back(w.name);
  return names;
}

// "all", "none" or a list of names from one list of workloads.
bool ParseWorkloads(const std::string& v, const std::vector<Workload>& list,
                    std::vector<std::string>* chosen) {
  // The names are copied from the table and need no check.
  if (v == "all") {
    *chosen = Names(list);
    return true;
  }
  *chosen = v == "none" ? std::vector<std::string>() : Split(v);
  // The runs look each name up with FindWorkload and use the result without a test, so a name
  // missing from the table has to be refused here. The empty list of "none" passes, and its loop
  // runs zero times.
  std::vector<std::string> known = Names(list);
  for (const std::string& name : *chosen) {
    bool found = false;
    for (const std::string& k : known) found = found || k == name;
    if (!found) return false;
  }
  return true;
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options* o) {
  // options.h leaves these two lists empty, and an empty list means that nothing is run, so the
  // default of "all" has to be set before the arguments are read.
  o->workloads = Names(AllWorkloads());
  o->lengths = Names(LengthWorkloads());
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // The value is looked up before the option is known. The switches are tested first and ignore
    // it, so a switch may stand last; an option that needs a value may not.
    bool hasValue = i + 1 < argc;
    std::string v = hasValue ? argv[i + 1] : "";
    if (a == "--no-timing") {
      o->timing = false;
    } else if (a == "--no-strace") {
      o->trace = false;
    } else if (a == "--no-callgrind") {
      o->callgrind = false;
    } else if (a == "--no-readers") {
      o->readers = false;
    } else if (a == "--smoke") {
      o->smoke = true;
    } else if (!hasValue) {
      return false;
    } else {
      // Steps over the value, so that in "--seed 7" the 7 is not taken for an option.
      ++i;
      if (a == "--workload") {
        if (!ParseWorkloads(v, AllWorkloads(), &o->workloads)) return false;
      } else if (a == "--lengths") {
        if (!ParseWorkloads(v, LengthWorkloads(), &o->lengths)) return false;
      } else if (a == "--wall-segments") {
        o->wallSegments = static_cast<uint32_t>(strtoul(v.c_str(), nullptr, 10));
      } else if (a == "--target") {
        if (v != "all") o->targets = Split(v);
      } else if (a == "--writer") {
        // "all" stores nothing, so the list stays empty as in options.h, the same as when the
        // option is not given.
        if (v != "all") o->writers = Split(v);
      } else if (a == "--tmpfs-dir") {
        o->tmpfsDir = v;
      } else if (a == "--disk-dir") {
        o->diskDir = v;
      } else if (a == "--tmpfs-limit-mb") {
        o->tmpfsLimitMiB = strtoull(v.c_str(), nullptr, 10);
      } else if (a == "--tools-dir") {
        o->toolsDir = v;
      } else if (a == "--rounds") {
        // Text without digits becomes 0 here, which the range check at the end refuses.
        o->rounds = atoi(v.c_str());
      } else if (a == "--length-rounds") {
        o->lengthRounds = atoi(v.c_str());
      } else if (a == "--warmup") {
        o->warmup = atoi(v.c_str());
      } else if (a == "--seed") {
        o->seed = static_cast<unsigned>(strtoul(v.c_str(), nullptr, 10));
      } else if (a == "--frames") {
        // 0 means the workload's own frame count, here and for --small-frames.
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
  for (const std::string& t : o->targets)
    if (t != "tmpfs" && t != "disk") return false;
  for (const std::string& w : o->writers)
    if (w != "avi1" && w != "odml" && w != "raw" && w != "lavf" && w != "none" && w != "capi" &&
        w != "queued")
      return false;
  // More than 1022 segments is past what the super indexes hold.
  return o->rounds >= 1 && o->warmup >= 0 && o->lengthRounds >= 0 && o->wallSegments <= 1022;
}

}  // namespace bench
