// Only the FAT family caps a file below 4 GiB: result 3 must not stop a
// capture on exFAT, NTFS, ReFS or UDF. By name and by statfs type, and on
// real volumes where the kernel can mount them.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cwchar>
#include <string>

#include "platform/os.h"
#include "support/test_support.h"

namespace {

TEST(VolumeKind, OnlyTheFatFamilyCapsFilesByName) {
  struct {
    const wchar_t* name;
    bool large;
  } const kNames[] = {{L"FAT", false},  {L"FAT12", false}, {L"FAT16", false}, {L"FAT32", false},
                      {L"exFAT", true}, {L"NTFS", true},   {L"ReFS", true},   {L"UDF", true},
                      {L"CDFS", true},  {L"FAT3", true},   {L"FAT322", true}, {L"", true}};
  for (const auto& c : kNames)
    EXPECT_EQ(c.large, orvella::os::NamedFileSystemHoldsLargeFiles(c.name))
        << std::string(c.name, c.name + wcslen(c.name));
}

TEST(VolumeKind, OnlyTheMsdosMagicCapsFilesByType) {
  EXPECT_FALSE(orvella::os::FileSystemTypeHoldsLargeFiles(0x4d44));      // msdos, vfat
  EXPECT_TRUE(orvella::os::FileSystemTypeHoldsLargeFiles(0x2011BAB0));   // exfat
  EXPECT_TRUE(orvella::os::FileSystemTypeHoldsLargeFiles(0xEF53));       // ext4
  EXPECT_TRUE(orvella::os::FileSystemTypeHoldsLargeFiles(0x01021994));   // tmpfs
  EXPECT_TRUE(orvella::os::FileSystemTypeHoldsLargeFiles(0x5346544e));   // ntfs
}

#ifndef _WIN32
// mkfs on a loop file, mounted for the test; skipped without root, the
// tools or the kernel's driver.
void CheckRealVolume(const char* mkfs, const char* type, bool large) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a loop file needs root";
  std::string probe = std::string("command -v ") + mkfs + " >/dev/null 2>&1";
  if (system(probe.c_str()) != 0) GTEST_SKIP() << mkfs << " is not installed";
  orvella_test::TempDir dir;
  const std::string image = dir.file("volume.img").string();
  const std::string mount = dir.file("mnt").string();
  mkdir(mount.c_str(), 0700);
  std::string make = "truncate -s 40M '" + image + "' && " + mkfs + " '" + image +
                     "' >/dev/null 2>&1";
  ASSERT_EQ(0, system(make.c_str()));
  std::string attach = "mount -t " + std::string(type) + " -o loop '" + image + "' '" + mount +
                       "' >/dev/null 2>&1";
  if (system(attach.c_str()) != 0) GTEST_SKIP() << "the kernel cannot mount " << type;
  std::wstring root = dir.wide("mnt") + L"/";
  bool result = orvella::os::RealVolumeIsNtfs(root.c_str());
  std::string detach = "umount '" + mount + "'";
  EXPECT_EQ(0, system(detach.c_str()));
  EXPECT_EQ(large, result) << type;
}

TEST(VolumeKind, RealVfatVolumeCapsFiles) { CheckRealVolume("mkfs.vfat", "vfat", false); }
TEST(VolumeKind, RealExfatVolumeDoesNot) { CheckRealVolume("mkfs.exfat", "exfat", true); }
#endif

}  // namespace
