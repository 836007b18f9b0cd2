// avivalidate [--strict] [--json] FILE...: one verdict per file, with the
// compatibility warnings under it. Exit status: 0 every file valid, 1 one is
// invalid or was never closed, 2 one cannot be read or the usage is wrong.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "avi_check.h"
#include "live_capture.h"

namespace {

// Checks the files named on the command line one after another and prints a verdict for each, as
// text or JSON. main reads the arguments to the end before it checks a file, so an unknown option
// stops the run before the first verdict. A file then goes through CheckFile and ExitStatus and,
// when the status is not 0, HeldByCapture, which can turn the result into "not closed". The
// highest status becomes the exit code, while Usage gives its own: 0 for help that was asked for,
// 2 for a mistake.
int Usage(FILE* to = stderr) {
  fprintf(to,
          "usage: avivalidate [--strict] [--json] FILE...\n"
          "Checks each AVI file against the rules of AVI and OpenDML and prints\n"
          "one verdict per file, with warnings about what valid files do that\n"
          "some players mishandle.\n"
          "  --strict  also check every promise of this library's own layout, and\n"
          "            that raw frames and constant-rate audio chunks fit their format\n"
          "  --json    one JSON object per file and line, for scripts\n"
          "  --version the version of this program\n"
          "Exit status: 0 valid, 1 invalid (or a capture never closed: run\n"
          "avirecover), 2 cannot read or a usage error.\n");
  return to == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool strict = false, json = false, options = true;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    if (options && strcmp(argv[i], "--") == 0) {
      // From here on an argument is a file name even if it starts with a dash.
      options = false;
    } else if (options && strcmp(argv[i], "--strict") == 0) {
      strict = true;
    } else if (options && strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (options && (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0)) {
      return Usage(stdout);
    } else if (options && strcmp(argv[i], "--version") == 0) {
      printf("avivalidate (Orvella) %s\n", ORVELLA_TOOLS_VERSION);
      return 0;
    } else if (options && argv[i][0] == '-' && argv[i][1] != '\0') {
      fprintf(stderr, "avivalidate: unknown option %s\n", argv[i]);
      return Usage();
    } else {
      // A lone "-" lands here too, since the unknown-option test wants a second character.
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) return Usage();
  avicheck::Options level = avicheck::FormatLevel();
  level.strict = strict;
  level.chunkSizes = strict;
  int status = 0;
  for (const char* path : files) {
    // Standard input is opened by its path, while the output still names it "-".
    const std::string file = strcmp(path, "-") == 0 ? "/dev/stdin" : path;
    avicheck::Report report = avicheck::CheckFile(file, level);
    int rc = avicheck::ExitStatus(report);
    // Still being written (on Windows not even readable): not closed, 1.
    const bool live = rc != 0 && avicheck::HeldByCapture(file);
    if (live) rc = 1;
    // Statuses of 1, 2 and 0 end in 2: a later valid file does not hide an earlier failure.
    status = rc > status ? rc : status;
    std::string out;
    if (json) {
      out = "{\"file\":" + avicheck::JsonString(path) +
            ",\"strict\":" + (strict ? "true" : "false") +
            ",\"report\":" + avicheck::JsonReport(report) + "}\n";
    } else {
      std::string verdict = avicheck::Verdict(report);
      if (live)
        verdict = "not closed: a capture still has it open; check it once the capture has "
                  "closed it (run avirecover only if the capture dies)";
      out = std::string(path) + ": " + verdict + "\n";
      for (const avicheck::Warning& w : report.warnings)
        out += "  warning at offset " + std::to_string(w.offset) + ": " + w.text + "\n";
    }
    // The text is written by length and not used as a format, so a "%" in a path comes out
    // unchanged.
    fwrite(out.data(), 1, out.size(), stdout);
  }
  return status;
}
