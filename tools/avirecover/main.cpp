// avirecover FILE...: makes a capture of ours that was killed before Close
// exactly the file Close would have written, and rebuilds the indexes,
// lengths and sizes of another writer's broken file from its chunks.
// Exit status: 0 repaired, 3 already complete, 1 could not repair (left
// unchanged), 2 bad arguments or a file that cannot be read (as avivalidate).
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "orvella.h"
#include "repair.h"

namespace {

const char kUsage[] =
    "usage: avirecover [--check] [--force] [--log LOG] FILE...\n"
    "       avirecover [--check] [--force] [-o NEW.avi] [--headers-from OTHER.avi] FILE\n"
    "Repairs a capture of this library that was never closed (the program was\n"
    "killed, crashed or lost power): writes every index and header as closing\n"
    "would have, for the whole chunks in the file, and cuts the file at its end.\n"
    "Sample bytes are never moved; an interrupted repair can be run again.\n"
    "A file of another writer whose index, lengths or sizes are broken or gone\n"
    "gets them rebuilt from a scan of its chunks (key frames found where the\n"
    "codec allows), in place, or into NEW.avi with -o.\n"
    "  --check              say what would be done; write nothing\n"
    "  --force              cut sample chunks that lie past damage the scan cannot\n"
    "                       cross (without it such a file is left unchanged)\n"
    "  --log LOG            append what was done to the capture log LOG\n"
    "  -o NEW.avi           repair into NEW.avi, leave FILE untouched\n"
    "  --headers-from F     give a file whose header list is gone that of F\n"
    "  --version            the version of this program\n"
    "-o and --headers-from always take the general repair, one FILE at a time.\n"
    "Exit status: 0 repaired (with --check: repairable), 3 already complete,\n"
    "1 could not repair, too damaged or still open in a capture (left\n"
    "unchanged), 2 bad arguments or a file that cannot be read (missing, not\n"
    "permitted, not a regular file), as avivalidate.\n";

int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

// Any result without a case counts as not repaired. ORVELLA_RECOVERY_NOT_OURS does not reach this
// function, because main hands such a file to RepairForeign first.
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

// The general repair's layout (FormatReport), so that both kinds of file
// read alike.
void Print(const char* path, const OrvellaRecoveryReport& r, bool check) {
  FILE* to = r.result == ORVELLA_RECOVERED || r.result == ORVELLA_RECOVERY_COMPLETE ? stdout : stderr;
  fprintf(to, "%s: %s\n", path, r.message);
  if (r.result != ORVELLA_RECOVERED) return;
  printf("  layout: %s, %u stream%s, %u segment%s kept\n", r.openDml ? "OpenDML" : "AVI 1.0",
         r.streamCount, r.streamCount == 1 ? "" : "s", r.segments, r.segments == 1 ? "" : "s");
  for (unsigned i = 0; i < r.streamCount && i < ORVELLA_RECOVERY_MAX_STREAMS; ++i)
    printf("  stream %u: kept %u chunks, %llu bytes\n", i, r.chunks[i],
           static_cast<unsigned long long>(r.bytes[i]));
  printf("  dropped: %llu bytes past the last whole chunk (a partial chunk of %llu)\n",
         static_cast<unsigned long long>(r.droppedBytes),
         static_cast<unsigned long long>(r.partialChunkBytes));
  printf("  %s: file length %llu -> %llu\n", check ? "would change" : "changed",
         static_cast<unsigned long long>(r.sizeBefore), static_cast<unsigned long long>(r.sizeAfter));
}

// A file that cannot be read at all is a bad argument, as avivalidate
// counts it: the system's reason, and 2. tryOpen: also open it (the
// library's own repair opens it itself, and tells a file a capture still
// holds from one not permitted, which an open here cannot on Windows).
bool Readable(const char* path, bool tryOpen) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  const char* why = nullptr;
  std::string reason;
  if (status.type() == fs::file_type::not_found) {
    why = "there is no such file";
  } else if (ec) {
    reason = ec.message();
    why = reason.c_str();
  } else if (status.type() == fs::file_type::directory) {
    why = "it is a folder, not a file";
  } else if (status.type() != fs::file_type::regular) {
    why = "it is not a regular file (a pipe or a device); save the stream to a file first";
  } else if (!tryOpen) {
  } else if (FILE* f = fopen(path, "rb")) {
    fclose(f);
  } else {
    reason = std::error_code(errno, std::generic_category()).message();
    why = reason.c_str();
  }
  if (why) fprintf(stderr, "avirecover: %s: cannot read: %s\n", path, why);
  return why == nullptr;
}

// Another writer's file: the general repair, whose statuses are ours.
int RepairForeign(const avirepair::RepairRequest& request) {
  avirepair::Report report;
  int status = avirepair::RepairForeignFile(request, report);
  // Only a file that could not be repaired reports on stderr; "already complete" is a normal
  // result and goes to stdout.
  fputs(avirepair::FormatReport(report).c_str(),
        status == avirepair::kNotRepaired ? stderr : stdout);
  return status;
}

}  // namespace

// The line avirecover appends to a capture log (docs/capture-log.md).
bool AppendToLog(const char* log, const char* path, const OrvellaRecoveryReport& r, bool check) {
  FILE* f = fopen(log, "ab");
  if (!f) return false;
  time_t now = time(nullptr);
  char when[32];
  strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", gmtime(&now));
  std::string chunks;
  for (unsigned i = 0; i < r.streamCount && i < ORVELLA_RECOVERY_MAX_STREAMS; ++i)
    chunks += (i ? "," : "") + std::to_string(r.chunks[i]);
  std::string text;
  for (const char* p = r.message; *p; ++p) {
    if (*p == '"' || *p == '\\') text += '\\';
    text += (unsigned char)*p < 0x20 ? ' ' : *p;
  }
  std::string file;
  for (const char* p = path; *p; ++p) {
    if (*p == '"' || *p == '\\') file += '\\';
    file += (unsigned char)*p < 0x20 ? ' ' : *p;
  }
  fprintf(f,
          "{\"time\":\"%s\",\"event\":\"recover\",\"file\":\"%s\",\"check\":%s,"
          "\"result\":%d,\"segments\":%u,\"chunks\":[%s],\"size_before\":%llu,"
          "\"size_after\":%llu,\"partial_chunk_bytes\":%llu,\"message\":\"%s\"}\n",
          when, file.c_str(), check ? "true" : "false", r.result, r.segments, chunks.c_str(),
          (unsigned long long)r.sizeBefore, (unsigned long long)r.sizeAfter,
          (unsigned long long)r.partialChunkBytes, text.c_str());
  return fclose(f) == 0;
}

int main(int argc, char** argv) {
  avirepair::RepairRequest general;
  std::vector<const char*> files;
  const char* log = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (strcmp(arg, "--check") == 0) {
      general.check = true;
    } else if (strcmp(arg, "--force") == 0) {
      general.force = true;
    } else if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
      fputs(kUsage, stdout);
      return 0;
    } else if (strcmp(arg, "--log") == 0) {
      if (i + 1 >= argc) {
        fprintf(stderr, "avirecover: --log needs a file name\n");
        return Usage();
      }
      log = argv[++i];
    } else if (strcmp(arg, "--version") == 0) {
      printf("avirecover (Orvella) %s\n", ORVELLA_TOOLS_VERSION);
      return 0;
    } else if (strcmp(arg, "-o") == 0 || strcmp(arg, "--headers-from") == 0) {
      if (i + 1 >= argc) {
        fprintf(stderr, "avirecover: %s needs a file name\n", arg);
        return Usage();
      }
      (strcmp(arg, "-o") == 0 ? general.output : general.headersFrom) = argv[++i];
    } else if (arg[0] == '-' && arg[1] != 0) {
      fprintf(stderr, "avirecover: unknown option %s\n", arg);
      return Usage();
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) return Usage();
  const bool generalOnly = !general.output.empty() || !general.headersFrom.empty();
  if (generalOnly) {
    if (files.size() != 1) {
      fputs("avirecover: -o and --headers-from take one FILE\n", stderr);
      return Usage();
    }
    general.path = files[0];
    if (!Readable(files[0], true)) return 2;
    return RepairForeign(general);
  }
  // The worst outcome decides: a file that cannot be read gives 2, any
  // other not repaired 1; otherwise 0 if any was repaired, 3 if every one
  // was already complete.
  bool failed = false, repaired = false, unreadable = false;
  for (const char* path : files) {
    if (!Readable(path, false)) {
      unreadable = true;
      continue;
    }
    OrvellaRecoveryReport report;
    unsigned int flags = (general.check ? ORVELLA_RECOVER_CHECK : 0) |
                         (general.force ? ORVELLA_RECOVER_FORCE : 0);
    int result = OrvellaRecoverFile(path, flags, &report);
    int status;
    if (result == ORVELLA_RECOVERY_NOT_OURS) {
      general.path = path;
      status = RepairForeign(general);
    } else {
      Print(path, report, general.check);
      status = ExitStatus(result);
      if (log && !AppendToLog(log, path, report, general.check)) {
        fprintf(stderr, "avirecover: cannot append to the capture log %s\n", log);
        status = 1;
      }
      // The library's refusal to open the file (missing, not permitted):
      // "cannot read" for avivalidate too. A capture holding it stays 1.
      static const char kCannotOpen[] = "cannot open the file";
      if (result == ORVELLA_RECOVERY_FAILED &&
          strncmp(report.message, kCannotOpen, sizeof kCannotOpen - 1) == 0) {
        unreadable = true;
        continue;
      }
    }
    if (status == 0) repaired = true;
    if (status == 1 || status == 2) failed = true;
  }
  if (unreadable) return 2;
  if (failed) return 1;
  return repaired ? 0 : 3;
}
