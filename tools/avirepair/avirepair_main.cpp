// avirepair: rebuilds the indexes, lengths and sizes of another writer's
// broken AVI file from the chunks it still holds.
#include <stdio.h>
#include <string.h>

#include <string>

#include "repair.h"

namespace {

int Usage() {
  fprintf(stderr,
          "usage: avirepair [--check] [-o NEW.avi] [--headers-from OTHER.avi] FILE.avi\n"
          "  rebuilds the idx1, standard and super indexes, stream lengths and sizes\n"
          "  of a broken AVI file from the chunks it holds, in place or into NEW.avi\n"
          "  --check              say what would be done, write nothing\n"
          "  -o NEW.avi           write the repaired file there, leave FILE.avi untouched\n"
          "  --headers-from F     give a file whose header list is gone that of F\n"
          "exit status: 0 repaired (with --check: would repair), 3 already sound,\n"
          "             1 could not repair (left unchanged), 2 bad arguments\n");
  return avirepair::kBadArguments;
}

}  // namespace

int main(int argc, char** argv) {
  avirepair::RepairRequest request;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--check") {
      // The path may come before or after the options, since nothing is done until the loop has
      // ended.
      request.check = true;
    } else if ((arg == "-o" || arg == "--headers-from") && i + 1 < argc) {
      (arg == "-o" ? request.output : request.headersFrom) = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      // An -o or --headers-from that stands last has no value, fails the test above and ends here
      // with the unknown options. So does a lone "-".
      return Usage();
    } else if (request.path.empty()) {
      request.path = arg;
    } else {
      // One file per run: a second name is refused, not ignored.
      return Usage();
    }
  }
  // Also catches an empty argument, which leaves path empty.
  if (request.path.empty()) return Usage();
  avirepair::Report report;
  int status = avirepair::RepairForeignFile(request, report);
  fputs(avirepair::FormatReport(report).c_str(),
        status == avirepair::kNotRepaired ? stderr : stdout);
  // Arguments can also be refused by the repair itself. The usage text then follows the report,
  // and Usage returns the same kBadArguments, so the exit status does not change.
  return status == avirepair::kBadArguments ? Usage() : status;
}
