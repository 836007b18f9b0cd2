// A child process whose standard output comes through a pipe, killed for
// real: SIGKILL on POSIX, TerminateProcess on Windows.
#ifndef ORVELLA_TESTS_SUPPORT_CHILD_PROCESS_H
#define ORVELLA_TESTS_SUPPORT_CHILD_PROCESS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace orvella_test {

// The program name in the folder of the running test.
std::string SiblingProgram(const std::string& name);

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Start(const std::string& program, const std::vector<std::string>& args);
  // The next byte of its output; false at its end.
  bool ReadByte(char* c);
  // Kills it and waits for it to be gone.
  void Kill();
  // Waits for it to end.
  void Wait();

 private:
  intptr_t process_ = 0;
  intptr_t output_ = -1;
  bool running_ = false;
};

}  // namespace orvella_test

#endif
