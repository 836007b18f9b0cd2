// What cannot be read by position is "cannot read", exit status 2, never
// INVALID: a pipe on stdin or by name, a folder, a file that shrinks while
// it is checked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "avi_check.h"
#include "byte_view.h"
#include "capture_files.h"
#include "read/file_source.h"
#include "read/page_cache.h"
#include "tool_process.h"

using avicheck_test::RunTool;
using avicheck_test::ToolRun;

TEST(UnreadableInput, PipesAreToldToBeSavedToAFile) {
  orvella_test::TempDir dir;
  const std::string out = dir.file("out.txt").string();
  const std::string fifo = dir.file("fifo").string();
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  // Four bytes fit in the pipe's buffer, so the write returns with nobody reading. Closing the
  // write end before any child is forked means a program that does read gets end of file instead
  // of waiting forever.
  ASSERT_EQ(4, write(fds[1], "RIFF", 4));
  close(fds[1]);
  const struct {
    std::vector<std::string> args;
    bool stdinPipe;
  } cases[] = {
      {{AVICHECK_AVIVALIDATE, "/dev/stdin"}, true},
      {{AVICHECK_AVIVALIDATE, "-"}, true},
      {{AVICHECK_AVIVALIDATE, fifo}, false},  // must not block opening it
      {{AVICHECK_AVIINSPECT, "-"}, true},
      {{AVICHECK_AVIINSPECT, "--chunks", fifo}, false},
  };
  for (const auto& c : cases) {
    // The child gets a duplicate of the read end, so the one pipe serves several cases and is
    // closed only after the loop.
    ToolRun run = RunTool(c.args, out, c.stdinPipe ? fds[0] : -1);
    EXPECT_EQ(2, run.status) << c.args[1] << ": " << run.out;
    EXPECT_NE(std::string::npos, run.out.find("cannot read: it is a pipe, not a file")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("INVALID")) << run.out;
  }
  close(fds[0]);
  ToolRun folder = RunTool({AVICHECK_AVIVALIDATE, dir.path().string()}, out);
  EXPECT_EQ(2, folder.status);
  EXPECT_NE(std::string::npos, folder.out.find("cannot read: it is a folder")) << folder.out;
}

TEST(UnreadableInput, AFileThatShrinksWhileCheckedCannotBeRead) {
  orvella_test::TempDir dir;
  const std::string file = dir.file("shrinks.avi").string();
  std::string error;
  ASSERT_TRUE(avicheck_test::WriteCapture(avicheck_test::Avi10Small(), file, &error)) << error;
  orvella::read::FileSource reader;
  // The file is opened at full length and cut afterwards. Opened after the cut, it would be just a
  // shorter file, which the check calls truncated and INVALID.
  ASSERT_TRUE(reader.Open(file));
  std::filesystem::resize_file(file, reader.size() / 2);
  // The cache is made after the cut and starts empty, so it holds no page from the time when the
  // file was whole.
  orvella::read::PageCache cache(&reader);
  avicheck::Report report = avicheck::Check(avicheck::ByteView(&cache), avicheck::FormatLevel());
  EXPECT_EQ(avicheck::Status::kCannotRead, report.status) << avicheck::Verdict(report);
  EXPECT_EQ(2, avicheck::ExitStatus(report));
  EXPECT_EQ(0u, avicheck::Verdict(report).find("cannot read: read error at offset "))
      << avicheck::Verdict(report);
}
