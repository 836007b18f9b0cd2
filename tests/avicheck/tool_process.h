// Runs one of the programs as a real process (POSIX): its exit status, its
// output and its peak resident memory as the kernel counts it.
#ifndef ORVELLA_TESTS_AVICHECK_TOOL_PROCESS_H
#define ORVELLA_TESTS_AVICHECK_TOOL_PROCESS_H

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace avicheck_test {

struct ToolRun {
  int status = -1;
  long peakKiB = 0;
  std::string out;
};

// stdout and stderr go to outFile; stdin is `input` when it is not -1.
inline ToolRun RunTool(const std::vector<std::string>& args, const std::string& outFile,
                       int input = -1) {
  ToolRun run;
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(126);
    if (input >= 0 && dup2(input, 0) < 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peakKiB = usage.ru_maxrss;
  std::vector<uint8_t> bytes = orvella_test::ReadAll(outFile);
  run.out.assign(bytes.begin(), bytes.end());
  return run;
}

}  // namespace avicheck_test

#endif
