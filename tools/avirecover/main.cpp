// avirecover FILE...: makes a capture that was killed before Close exactly
// the file Close would have written. Exit status: 0 repaired, 3 already
// complete, 1 could not repair (left unchanged), 2 bad arguments.
#include <stdio.h>
#include <string.h>

#include "orvella.h"

namespace {

const char kUsage[] =
    "usage: avirecover [--check] FILE...\n"
    "Repairs captures that were never closed (the program was killed, crashed\n"
    "or lost power): writes every index and header as closing would have, for\n"
    "the whole chunks in the file, and cuts the file at its end. Sample bytes\n"
    "are never moved; an interrupted repair can be run again.\n"
    "  --check  say what would be done; write nothing\n"
    "Exit status: 0 repaired (with --check: repairable), 3 already complete,\n"
    "1 could not repair, not ours or too damaged (left unchanged), 2 bad arguments.\n";

int ExitStatus(int result) {
  switch (result) {
    case ORVELLA_RECOVERED:
      return 0;
    case ORVELLA_RECOVERY_COMPLETE:
      return 3;
    case ORVELLA_RECOVERY_BAD_ARG:
      return 2;
    default:
      return 1;
  }
}

void Print(const char* path, const OrvellaRecoveryReport& r, bool check) {
  printf("%s: %s\n", path, r.message);
  if (r.result != ORVELLA_RECOVERED) return;
  printf("  %s, %u stream%s, %u segment%s kept\n", r.openDml ? "OpenDML" : "AVI 1.0", r.streamCount,
         r.streamCount == 1 ? "" : "s", r.segments, r.segments == 1 ? "" : "s");
  for (unsigned i = 0; i < r.streamCount && i < ORVELLA_RECOVERY_MAX_STREAMS; ++i)
    printf("  stream %u: %u chunks, %llu bytes kept\n", i, r.chunks[i],
           static_cast<unsigned long long>(r.bytes[i]));
  printf("  dropped: %llu bytes past the last whole chunk (a partial chunk of %llu)\n",
         static_cast<unsigned long long>(r.droppedBytes),
         static_cast<unsigned long long>(r.partialChunkBytes));
  printf("  size: %llu bytes %s %llu\n", static_cast<unsigned long long>(r.sizeBefore),
         check ? "would become" : "now", static_cast<unsigned long long>(r.sizeAfter));
}

}  // namespace

int main(int argc, char** argv) {
  bool check = false;
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--check") == 0) {
      check = true;
    } else if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) {
      fputs(kUsage, stdout);
      return 0;
    } else if (argv[i][0] == '-' && argv[i][1] != 0) {
      fprintf(stderr, "avirecover: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    } else {
      ++files;
    }
  }
  if (files == 0) {
    fputs(kUsage, stderr);
    return 2;
  }
  // The worst outcome decides: any file not repaired gives 1; otherwise 0
  // if any was repaired, 3 if every one was already complete.
  bool failed = false, repaired = false;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--check") == 0) continue;
    OrvellaRecoveryReport report;
    int result = OrvellaRecoverFile(argv[i], check ? ORVELLA_RECOVER_CHECK : 0, &report);
    Print(argv[i], report, check);
    int status = ExitStatus(result);
    if (status == 0) repaired = true;
    if (status == 1 || status == 2) failed = true;
  }
  if (failed) return 1;
  return repaired ? 0 : 3;
}
