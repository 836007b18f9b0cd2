// The validator and the inspector on a multi-GB file: each runs as a real
// process and its peak resident memory, as the kernel counts it, must stay
// a small bound, not the file size. (POSIX only: wait4 gives the peak.)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sparse_avi.h"
#include "support/test_support.h"

namespace {

const long kBoundKiB = 64 * 1024;

struct ToolRun {
  int status = -1;
  long peakKiB = 0;
  std::string out;
};

// Runs the program with stdout into `outFile`; gives its exit status and peak RSS.
ToolRun RunTool(const std::vector<std::string>& args, const std::string& outFile) {
  ToolRun run;
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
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

}  // namespace

TEST(BoundedMemory, FiveGigabyteOpenDmlFile) {
  orvella_test::TempDir dir;
  const std::string file = dir.file("big.avi").string();
  // Five segments of 250 frames of 4 MiB: 5.2 GB, nearly all holes.
  const avicheck_test::SparsePlan plan{5, 250, 4 << 20};
  ASSERT_TRUE(avicheck_test::WriteSparseOpenDml(file, plan));
  struct stat st;
  ASSERT_EQ(0, stat(file.c_str(), &st));
  ASSERT_EQ(avicheck_test::SparseFileSize(plan), static_cast<uint64_t>(st.st_size));
  if (st.st_blocks * 512ll > (256ll << 20))
    GTEST_SKIP() << "the file system does not keep holes in files; not writing 5 GB for real";

  const std::string out = dir.file("out.txt").string();
  const std::vector<std::vector<std::string>> commands = {
      {AVICHECK_AVIVALIDATE, file},
      {AVICHECK_AVIVALIDATE, "--strict", file},
      {AVICHECK_AVIINSPECT, file},
      {AVICHECK_AVIINSPECT, "--chunks", "--csv", file},
  };
  for (const auto& command : commands) {
    ToolRun run = RunTool(command, out);
    const std::string what = command[0] + " " + command[1];
    EXPECT_EQ(command.size() == 3 && command[1] == "--strict" ? 1 : 0, run.status) << what;
    EXPECT_LT(run.peakKiB, kBoundKiB) << what << ": peak RSS " << run.peakKiB << " KiB";
    if (command[1] == "--chunks") {
      EXPECT_EQ(0u, run.out.find("segment,offset,id,stream,number,size,key,time\n0,"));
      EXPECT_EQ(1u + 5 * 250, static_cast<size_t>(std::count(run.out.begin(), run.out.end(), '\n')));
    } else if (command[1] != "--strict") {
      EXPECT_NE(std::string::npos, run.out.find("valid (OpenDML, 5 segments, 1 stream, 1250 chunks)"))
          << run.out;
    } else {
      // Not this library's layout: strict says so, having read the headers only.
      EXPECT_NE(std::string::npos, run.out.find("INVALID: at offset ")) << run.out;
    }
  }
}
