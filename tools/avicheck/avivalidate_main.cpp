// avivalidate FILE...: one verdict line per file; exit status 1 when any
// file is invalid, 2 on a usage error.
#include <stdio.h>
#include <string.h>

#include <string>

#include "avi_check.h"

int main(int argc, char** argv) {
  if (argc < 2 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
    fprintf(stderr,
            "usage: avivalidate FILE...\n"
            "Checks that each file is a complete capture file as this library\n"
            "writes it and prints one verdict line per file.\n");
    return 2;
  }
  bool allValid = true;
  for (int i = 1; i < argc; ++i) {
    avicheck::Report report = avicheck::CheckFile(argv[i]);
    allValid = allValid && report.valid;
    printf("%s: %s\n", argv[i], avicheck::Verdict(report).c_str());
  }
  return allValid ? 0 : 1;
}
