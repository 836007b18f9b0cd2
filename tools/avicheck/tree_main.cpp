// aviinspect [--json] [--strict] FILE: the RIFF tree of an AVI file with its
// headers decoded and the check's findings beside the chunks they concern,
// then the verdict. aviinspect --chunks [--csv] FILE: one line per sample
// chunk instead. Exit status as avivalidate's: 0 valid, 1 invalid or never
// closed, 2 cannot read or a usage error.
#include <stdio.h>
#include <string.h>

#include <string>

#include "avi_check.h"
#include "byte_view.h"
#include "chunk_table.h"
#include "read/file_source.h"
#include "read/page_cache.h"

namespace {

int Usage(FILE* to = stderr) {
  fprintf(to,
          "usage: aviinspect [--json] [--strict] FILE\n"
          "       aviinspect --chunks [--csv] [--strict] FILE\n"
          "Prints the RIFF tree of an AVI file, its decoded headers, the check's\n"
          "findings beside the chunks they concern, and the verdict; --json prints\n"
          "the same as one JSON object. --chunks lists every sample chunk with its\n"
          "offset, size, key flag and time instead, --csv as CSV. --version prints\n"
          "the version of this program.\n"
          "Exit status: 0 valid, 1 invalid (or a capture never closed), 2 cannot\n"
          "read or a usage error.\n");
  return to == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false, strict = false, chunks = false, csv = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
      return Usage(stdout);
    } else if (strcmp(a, "--version") == 0) {
      printf("aviinspect (Orvella) %s\n", ORVELLA_TOOLS_VERSION);
      return 0;
    } else if (strcmp(a, "--json") == 0) {
      json = true;
    } else if (strcmp(a, "--strict") == 0) {
      strict = true;
    } else if (strcmp(a, "--chunks") == 0) {
      chunks = true;
    } else if (strcmp(a, "--csv") == 0) {
      csv = true;
    } else if (path == nullptr && (a[0] != '-' || strcmp(a, "-") == 0)) {
      path = a;
    } else {
      return Usage();
    }
  }
  if (path == nullptr || (csv && !chunks) || (json && chunks)) return Usage();
  const std::string file = strcmp(path, "-") == 0 ? "/dev/stdin" : path;
  orvella::read::FileSource reader;
  if (!reader.Open(file)) {
    fprintf(stderr, "aviinspect: %s: cannot read: %s\n", path, reader.error().c_str());
    return 2;
  }
  try {
    orvella::read::PageCache cache(&reader);
    avicheck::ByteView bytes(&cache);
    if (chunks) return avicheck::PrintChunkTable(bytes, strict, csv, path, stdout, stderr);
    avicheck::Report report;
    std::string out = avicheck::Inspect(bytes, json, path, strict, &report);
    fwrite(out.data(), 1, out.size(), stdout);
    return avicheck::ExitStatus(report);
  } catch (...) {
    fprintf(stderr, "aviinspect: %s: cannot read: out of memory\n", path);
    return 2;
  }
}
