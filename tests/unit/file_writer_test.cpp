// FileWriter and CZelFile::AddPrefixToPath on real files of the test
// machine's file system (under Wine on the Windows build).
#include <gtest/gtest.h>
#include <wchar.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_writer.h"
#include "platform/zel_file.h"
#include "support/test_support.h"

using namespace orvella_test;
using orvella::FileWriter;

namespace {

const wchar_t kSep = orvella::os::kPathSeparator;
const bool kWindows = kSep == L'\\';

std::vector<uint8_t> ReadAt(const fs::path& file, uint64_t offset, size_t count) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::vector<uint8_t> bytes(count);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// What the constructor threw; empty when it did not throw.
std::string CreationError(const std::wstring& path) {
  try {
    FileWriter writer(path.c_str());
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return std::string();
}

const std::vector<uint8_t> kAbc = {'a', 'b', 'c'};

TEST(FileWriter, ReplacesAnExistingFile) {
  TempDir dir;
  WriteAll(dir.file("old.avi"), std::vector<uint8_t>(5000, 0xEE));
  {
    FileWriter writer(dir.wide("old.avi").c_str());
    EXPECT_TRUE(writer.WriteBytes(kAbc.data(), 3));
  }
  EXPECT_EQ(kAbc, ReadAll(dir.file("old.avi")));
}

TEST(FileWriter, ThrowsWhenTheFileCannotBeCreated) {
  TempDir dir;
  struct Case {
    const char* name;
    std::wstring path;
  } cases[] = {
      {"missing folder", dir.file("no-such-folder").wstring() + kSep + L"x.avi"},
      {"path names a folder", dir.path().wstring()},
      {"empty path", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ("FileWriter", CreationError(c.path));
  }
  EXPECT_FALSE(fs::exists(dir.file("no-such-folder")));
}

TEST(FileWriter, DirectoryIsThePathWithoutItsLastComponent) {
  TempDir dir;
  FileWriter writer(dir.wide("a.avi").c_str());
  EXPECT_EQ(dir.path().wstring() + kSep, writer.directory());
}

TEST(FileWriter, RelativePathsKeepTheirOwnFolder) {
  TempDir dir;
  fs::create_directory(dir.file("sub"));
  InFolder here(dir.path());
  // Windows asks for free space by folder, so the folder is made absolute
  // at creation: later changes of the current folder cannot move it.
  const std::wstring current = kWindows ? dir.path().wstring() + kSep : L"";
  struct Case {
    std::wstring path, directory;
    fs::path created;
  } cases[] = {
      {L"bare.avi", kWindows ? current : L"./", dir.file("bare.avi")},
      {std::wstring(L"sub") + kSep + L"x.avi", current + L"sub" + kSep,
       dir.path() / "sub" / "x.avi"},
      // A stream of x.avi on NTFS: its folder is still the current one.
      {L"x.avi:s", kWindows ? current : L"./", dir.file("x.avi:s")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fs::path(c.path).string());
    {
      FileWriter writer(c.path.c_str());
      EXPECT_EQ(c.directory, writer.directory());
      EXPECT_TRUE(writer.WriteBytes(kAbc.data(), 3));
    }
    EXPECT_EQ(kAbc, ReadAll(c.created));
  }
}

TEST(FileWriter, ZeroByteWriteSucceeds) {
  TempDir dir;
  {
    FileWriter writer(dir.wide("z.avi").c_str());
    EXPECT_TRUE(writer.WriteBytes(kAbc.data(), 0));
    EXPECT_TRUE(writer.WriteBytes(kAbc.data(), 3));
    EXPECT_TRUE(writer.WriteBytes(kAbc.data(), 0));
  }
  EXPECT_EQ(kAbc, ReadAll(dir.file("z.avi")));
}

// Past 4 GiB as well: offsets are 64-bit on both builds.
TEST(FileWriter, SeekPastTheEndThenWriteGrowsTheFileToTheWrittenEnd) {
  for (uint64_t offset : {uint64_t(1) << 20, (uint64_t(5) << 30) + 7}) {
    SCOPED_TRACE(offset);
    TempDir dir;
    {
      FileWriter writer(dir.wide("far.avi").c_str());
      ASSERT_TRUE(writer.SeekTo(offset));
      ASSERT_TRUE(writer.WriteBytes(kAbc.data(), 3));
      // Positioning is absolute: back to the start, nothing is cut off.
      ASSERT_TRUE(writer.SeekTo(0));
      ASSERT_TRUE(writer.WriteBytes(kAbc.data(), 3));
    }
    fs::path file = dir.file("far.avi");
    EXPECT_EQ(offset + 3, fs::file_size(file));
    EXPECT_EQ(kAbc, ReadAt(file, 0, 3));
    EXPECT_EQ(std::vector<uint8_t>(4, 0), ReadAt(file, offset - 4, 4));
    EXPECT_EQ(kAbc, ReadAt(file, offset, 3));
  }
}

// The temporary folder is on ext4 or tmpfs natively and on a volume that
// Wine reports as NTFS: both hold files past 4 GiB.
TEST(FileWriter, NtfsFlagComesFromTheVolume) {
  TempDir dir;
  {
    FileWriter writer(dir.wide("a.avi").c_str());
    EXPECT_TRUE(writer.ntfs());
  }
  FaultInjector faults;
  faults.SetNtfs(false);
  FileWriter writer(dir.wide("b.avi").c_str());
  EXPECT_FALSE(writer.ntfs());
}

TEST(FileWriter, FaultSeamFailsAChosenWrite) {
  struct Case {
    FaultInjector::Mode mode;
    uint64_t bytesLeft;
  } cases[] = {{FaultInjector::kShort, 29}, {FaultInjector::kFail, 20}};
  const std::vector<uint8_t> ten(10, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TempDir dir;
    {
      FileWriter writer(dir.wide("a.avi").c_str());
      FaultInjector faults;
      faults.FailCall(3, c.mode);
      EXPECT_TRUE(writer.WriteBytes(ten.data(), 10));
      EXPECT_TRUE(writer.WriteBytes(ten.data(), 10));
      EXPECT_FALSE(writer.WriteBytes(ten.data(), 10));
      EXPECT_TRUE(faults.fired());
      EXPECT_EQ(3u, faults.writes());
    }
    EXPECT_EQ(c.bytesLeft, fs::file_size(dir.file("a.avi")));
  }
}

TEST(FileWriter, SecondWriterFailsWhileTheFirstIsOpen) {
  TempDir dir;
  const std::wstring path = dir.wide("a.avi");
  {
    FileWriter first(path.c_str());
    ASSERT_TRUE(first.WriteBytes(kAbc.data(), 3));
    EXPECT_EQ("FileWriter", CreationError(path));
  }
  // The refused writer did not empty the file.
  EXPECT_EQ(kAbc, ReadAll(dir.file("a.avi")));
  EXPECT_EQ("", CreationError(path));
  EXPECT_TRUE(ReadAll(dir.file("a.avi")).empty());
}

// Beyond the 260 characters that Windows takes without the long-path prefix.
TEST(FileWriter, CreatesAFileWhosePathIsLongerThan260Characters) {
  TempDir dir;
  fs::path folder = dir.path() / std::string(100, 'a') / std::string(100, 'b') /
                    std::string(100, 'c');
  fs::create_directories(folder);
  fs::path file = folder / "long.avi";
  ASSERT_GT(file.wstring().size(), 300u);
  {
    FileWriter writer(file.wstring().c_str());
    EXPECT_EQ(folder.wstring() + kSep, writer.directory());
    EXPECT_TRUE(writer.WriteBytes(kAbc.data(), 3));
  }
  EXPECT_EQ(3u, fs::file_size(file));
}

// --- CZelFile::AddPrefixToPath ----------------------------------------------

std::wstring Prefixed(const std::wstring& source) {
  uint32_t needed = CZelFile::AddPrefixToPath(source.c_str(), nullptr, 0);
  if (needed == 0) return std::wstring();
  std::vector<wchar_t> buffer(needed, L'#');
  EXPECT_EQ(needed, CZelFile::AddPrefixToPath(source.c_str(), buffer.data(), needed));
  // The count is the text and its NUL.
  EXPECT_EQ(needed, wcslen(buffer.data()) + 1);
  if (needed > 1) {
    std::vector<wchar_t> small(needed - 1);
    EXPECT_EQ(0u, CZelFile::AddPrefixToPath(source.c_str(), small.data(), needed - 1));
  }
  return std::wstring(buffer.data());
}

TEST(CZelFile, PrefixedPathNamesTheSameFile) {
  TempDir dir;
  InFolder here(dir.path());
  struct Case {
    std::wstring source;
    std::wstring windows;  // empty: \\?\ and the absolute path
  } cases[] = {
      {dir.wide("a.avi"), L""},
      {L"rel.avi", L""},
      {L"C:\\one\\..\\two\\x.avi", L"\\\\?\\C:\\two\\x.avi"},
      {L"\\\\server\\share\\x.avi", L"\\\\?\\UNC\\server\\share\\x.avi"},
      {L"\\\\?\\C:\\x.avi", L"\\\\?\\C:\\x.avi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fs::path(c.source).string());
    std::wstring result = Prefixed(c.source);
    if (!kWindows) {
      EXPECT_EQ(c.source, result);
    } else if (!c.windows.empty()) {
      EXPECT_EQ(c.windows, result);
    } else {
      EXPECT_EQ(L"\\\\?\\" + fs::absolute(c.source).wstring(), result);
    }
  }
}

}  // namespace
