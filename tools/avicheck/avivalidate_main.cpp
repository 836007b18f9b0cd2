// avivalidate [--strict] [--json] FILE...: one verdict per file, with the
// compatibility warnings under it. Exit status: 0 every file valid, 1 one is
// invalid or was never closed, 2 one cannot be read or the usage is wrong.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "avi_check.h"

namespace {

int Usage() {
  fprintf(stderr,
          "usage: avivalidate [--strict] [--json] FILE...\n"
          "Checks each AVI file against the rules of AVI and OpenDML and prints\n"
          "one verdict per file, with warnings about what valid files do that\n"
          "some players mishandle.\n"
          "  --strict  also check every promise of this library's own layout, and\n"
          "            that raw frames and constant-rate audio chunks fit their format\n"
          "  --json    one JSON object per file and line, for scripts\n"
          "Exit status: 0 valid, 1 invalid (or a capture never closed: run\n"
          "avirecover), 2 cannot read.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool strict = false, json = false, options = true;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    if (options && strcmp(argv[i], "--") == 0) {
      options = false;
    } else if (options && strcmp(argv[i], "--strict") == 0) {
      strict = true;
    } else if (options && strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (options && argv[i][0] == '-' && argv[i][1] != '\0') {
      return Usage();
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) return Usage();
  avicheck::Options level = avicheck::FormatLevel();
  level.strict = strict;
  level.chunkSizes = strict;
  int status = 0;
  for (const char* path : files) {
    const std::string file = strcmp(path, "-") == 0 ? "/dev/stdin" : path;
    avicheck::Report report = avicheck::CheckFile(file, level);
    int rc = avicheck::ExitStatus(report);
    status = rc > status ? rc : status;
    std::string out;
    if (json) {
      out = "{\"file\":" + avicheck::JsonString(path) +
            ",\"strict\":" + (strict ? "true" : "false") +
            ",\"report\":" + avicheck::JsonReport(report) + "}\n";
    } else {
      out = std::string(path) + ": " + avicheck::Verdict(report) + "\n";
      for (const avicheck::Warning& w : report.warnings)
        out += "  warning at offset " + std::to_string(w.offset) + ": " + w.text + "\n";
    }
    fwrite(out.data(), 1, out.size(), stdout);
  }
  return status;
}
