/*
 * Runs outside readers over a finished file and condenses what each prints into one table cell.
 * The constructor finds out once which programs exist and whether the validator knows --strict;
 * Read then relies on those answers for each file. A missing tool is left out of the results and
 * does not stop the rest. The segment count is taken here directly, by hopping from one RIFF
 * header to the next.
 */
#include "readback.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

namespace bench {

namespace {

bool Executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// The top byte is cast before the shift because 0x80 or more shifted by 24 would not fit a signed
// int. Bytes 00 01 00 00 give 256.
uint32_t Le32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The first line of a program's output, cut to a table cell's length.
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  // 87 characters and three dots make 90, so a cut line is as long as the longest uncut one.
  if (line.size() > 90) line = line.substr(0, 87) + "...";
  return line;
}

// "video,123" and "audio,456" lines of ffprobe's csv output.
int64_t PacketsOf(const std::string& out, const std::string& type) {
  std::istringstream in(out);
  std::string line;
  // Stays -1 until a line matches, which keeps "no such stream" apart from a count of 0. Several
  // streams of one type add up: "video,100" and "video,20" give 120.
  int64_t total = -1;
  while (std::getline(in, line)) {
    if (line.compare(0, type.size() + 1, type + ",") != 0) continue;
    total = (total < 0 ? 0 : total) + strtoll(line.c_str() + type.size() + 1, nullptr, 10);
  }
  return total;
}

}  // namespace

Readers::Readers(const std::string& toolsDir)
    : validate_(toolsDir + "/avivalidate"),
      inspect_(toolsDir + "/aviinspect"),
      ffprobe_(ToolAvailable("ffprobe")) {
  if (!Executable(validate_) || !Executable(inspect_)) {
    toolsMissing_ = "avivalidate and aviinspect not built in " + toolsDir +
                    " (configure with -DORVELLA_TOOLS=ON)";
    return;
  }
  // A validator that takes options answers an unknown one with its usage
  // on stderr; one that takes none reads both words as files and prints
  // a verdict for each on stdout.
  ToolRun probe = RunTool({validate_, "--strict", "--no-such-option"}, true);
  strict_ = probe.exitCode == 2 && probe.out.empty();
}

Readback Readers::Read(const std::string& path, const std::string& label, uint64_t chunks,
                       bool withTools) const {
  Readback r;
  r.label = label;
  r.chunks = chunks;
  struct stat s;
  if (stat(path.c_str(), &s) == 0) r.bytes = static_cast<uint64_t>(s.st_size);
  r.segments = CountRiffs(path);
  if (withTools && toolsMissing_.empty()) {
    std::vector<std::string> argv = {validate_, path};
    // Goes in after the program name and before the path.
    if (strict_) argv.insert(argv.begin() + 1, "--strict");
    ReaderRun v{strict_ ? "avivalidate --strict" : "avivalidate", RunTool(argv, true), ""};
    // "<path>: <verdict>"
    std::string line = FirstLine(v.run.out);
    size_t at = line.find(path + ": ");
    // The path is stripped only when it opens the line; other output is shown whole.
    v.result = at == 0 ? line.substr(path.size() + 2) : line;
    if (!v.run.started) v.result = "did not start";
    // The text has served its purpose once the result is made, so it is dropped rather than copied
    // along with the report.
    v.run.out.clear();
    r.readers.push_back(v);
    ReaderRun i{"aviinspect", RunTool({inspect_, path}, true), ""};
    // Whole KiB, rounded down: 2047 bytes of output show as 1.
    i.result = i.run.exitCode == 0 ? std::to_string(i.run.out.size() / 1024) + " KiB of text"
                                   : "exit status " + std::to_string(i.run.exitCode);
    i.run.out.clear();
    r.readers.push_back(i);
  }
  if (ffprobe_) {
    ReaderRun f{"ffprobe -count_packets",
                RunTool({"ffprobe", "-v", "fatal", "-count_packets", "-show_entries",
                         "stream=codec_type,nb_read_packets", "-of", "csv=p=0", path},
                        true),
                ""};
    // Both counts must be taken before the output is cleared below.
    r.videoPackets = PacketsOf(f.run.out, "video");
    r.audioPackets = PacketsOf(f.run.out, "audio");
    f.result = f.run.exitCode != 0 ? "exit status " + std::to_string(f.run.exitCode)
                                   : std::to_string(r.videoPackets) + " video frames, " +
                                         std::to_string(r.audioPackets) + " audio chunks";
    f.run.out.clear();
    r.readers.push_back(f);
  }
  return r;
}

// A file that opens but does not start with RIFF gives 0, not -1.
int CountRiffs(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return -1;
  int count = 0;
  unsigned char head[12];
  uint64_t at = 0;
  while (fseeko(f, static_cast<off_t>(at), SEEK_SET) == 0 && fread(head, 1, 12, f) == 12 &&
         head[0] == 'R' && head[1] == 'I' && head[2] == 'F' && head[3] == 'F') {
    ++count;
    uint32_t size = Le32(head + 4);
    // The size field leaves out its own 8-byte header, and an odd size is followed by a pad byte:
    // 1001 moves on by 1010. The offset is 64 bits wide because the lists together can pass 4 GiB.
    at += 8 + static_cast<uint64_t>(size) + (size & 1);
  }
  fclose(f);
  return count;
}

}  // namespace bench
