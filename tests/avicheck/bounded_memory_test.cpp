// The validator and the inspector on a multi-GB file: each runs as a real
// process and its peak resident memory, as the kernel counts it, must stay
// a small bound, not the file size. (POSIX only: wait4 gives the peak.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sparse_avi.h"
#include "support/test_support.h"
#include "tool_process.h"

using avicheck_test::RunTool;
using avicheck_test::ToolRun;

const long kBoundKiB = 64 * 1024;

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
      // The header, a row per chunk, and the verdict (on stderr, here with stdout).
      EXPECT_EQ(1u + 5 * 250 + 1,
                static_cast<size_t>(std::count(run.out.begin(), run.out.end(), '\n')));
      EXPECT_NE(std::string::npos,
                run.out.find("\n4,5238724828,00db,0,1249,4194304,1,49.960000\n"));
    } else if (command[1] != "--strict") {
      EXPECT_NE(std::string::npos,
                run.out.find("valid (OpenDML, 5 segments, 1 stream, 1250 chunks)"))
          << run.out;
    } else {
      // Not this library's layout: strict says so, having read the headers only.
      EXPECT_NE(std::string::npos, run.out.find("INVALID: at offset ")) << run.out;
    }
  }
}
