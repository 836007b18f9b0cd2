// aviinspect [--json] FILE: the RIFF tree of an AVI file with its headers
// decoded, then the validator's verdict. Exit status 0 when the file was
// read (whatever the verdict), 1 when it could not be, 2 on a usage error.
#include <stdio.h>
#include <string.h>

#include <string>

#include "avi_check.h"
#include "file_bytes.h"

int main(int argc, char** argv) {
  bool json = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--json") == 0 && !json) {
      json = true;
    } else if (path == nullptr && argv[i][0] != '-') {
      path = argv[i];
    } else {
      path = nullptr;
      break;
    }
  }
  if (path == nullptr) {
    fprintf(stderr,
            "usage: aviinspect [--json] FILE\n"
            "Prints the RIFF tree of an AVI file, its decoded headers and the\n"
            "validator's verdict; --json prints the same as one JSON object.\n");
    return 2;
  }
  avicheck::FileBytes file;
  if (!file.Open(path)) {
    fprintf(stderr, "aviinspect: %s: %s\n", path, file.error().c_str());
    return 1;
  }
  std::string out = avicheck::Inspect(file.data(), file.size(), json, path);
  fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
