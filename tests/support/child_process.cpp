/*
 * Runs a helper program as a child process and hands its standard output to the test one byte at a
 * time, with one implementation for Windows and one for POSIX. Start fills process_ and output_
 * and sets running_; ReadByte then drains the pipe. Kill and Wait clear running_, which makes a
 * later call to either do nothing. The destructor kills a child that is still running before it
 * closes the pipe.
 */
#include "child_process.h"

#include <errno.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace orvella_test {

#if defined(_WIN32)

std::string SiblingProgram(const std::string& name) {
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(NULL, self, MAX_PATH);
  std::string path(self, n);
  return path.substr(0, path.find_last_of("\\/") + 1) + name + ".exe";
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
  HANDLE read = NULL, write = NULL;
  if (!CreatePipe(&read, &write, &inherit, 0)) return false;
  // The pipe was created inheritable so that the child gets the write end; the read end stays with
  // the parent.
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  std::string line = "\"" + program + "\"";
  for (const std::string& a : args) line += " \"" + a + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info = {};
  BOOL ok = CreateProcessA(NULL, &line[0], NULL, NULL, TRUE, 0, NULL, NULL, &startup, &info);
  // While the parent holds a write end, the pipe cannot report its end, and ReadByte would block
  // after the child has exited.
  CloseHandle(write);
  if (!ok) {
    CloseHandle(read);
    return false;
  }
  CloseHandle(info.hThread);
  process_ = reinterpret_cast<intptr_t>(info.hProcess);
  output_ = reinterpret_cast<intptr_t>(read);
  running_ = true;
  return true;
}

bool ChildProcess::ReadByte(char* c) {
  DWORD got = 0;
  return ReadFile(reinterpret_cast<HANDLE>(output_), c, 1, &got, NULL) && got == 1;
}

void ChildProcess::Kill() {
  if (!running_) return;
  TerminateProcess(reinterpret_cast<HANDLE>(process_), 9);
  Wait();
}

void ChildProcess::Wait() {
  if (!running_) return;
  WaitForSingleObject(reinterpret_cast<HANDLE>(process_), INFINITE);
  running_ = false;
}

ChildProcess::~ChildProcess() {
  Kill();
  if (process_) CloseHandle(reinterpret_cast<HANDLE>(process_));
  if (output_ != -1) CloseHandle(reinterpret_cast<HANDLE>(output_));
}

#else

std::string SiblingProgram(const std::string& name) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self);
  // readlink adds no terminator, so the length comes from n. If it fails, path is empty, npos + 1
  // wraps to 0 and the bare name is returned.
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.find_last_of('/') + 1) + name;
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from the
    // parent, whose Start still returns true.
    _exit(127);
  }
  close(pipeFds[1]);
  process_ = pid;
  output_ = pipeFds[0];
  running_ = true;
  return true;
}

bool ChildProcess::ReadByte(char* c) {
  for (;;) {
    ssize_t got = read(static_cast<int>(output_), c, 1);
    if (got == 1) return true;
    // A signal that interrupts the read is not the end of output, so try again.
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

void ChildProcess::Kill() {
  if (!running_) return;
  kill(static_cast<pid_t>(process_), SIGKILL);
  Wait();
}

void ChildProcess::Wait() {
  if (!running_) return;
  int status;
  while (waitpid(static_cast<pid_t>(process_), &status, 0) < 0 && errno == EINTR) {
  }
  running_ = false;
}

ChildProcess::~ChildProcess() {
  Kill();
  if (output_ != -1) close(static_cast<int>(output_));
}

#endif

}  // namespace orvella_test
