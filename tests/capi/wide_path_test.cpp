// The wide-path entry points of the Windows build.
#include <gtest/gtest.h>

#include "capi_files.h"
#include "support/test_support.h"

namespace {

using namespace capi_test;

TEST(WidePaths, OpenAndRecover) {
  orvella_test::TempDir dir;
  // The euro sign lies outside Latin-1, so a conversion that keeps one byte per character could
  // not name this file.
  const fs::path file = dir.path() / fs::path(L"wide \u00e9\u20ac.avi");
  const std::wstring path = file.wstring();
  DescPtr d = MakeDesc(false);
  // With no video described, the PCM stream is number 0, the one written below.
  ASSERT_EQ(ORVELLA_OK, orvella_desc_add_pcm(d.get(), 2, 48000, 16, 0));
  orvella_writer* w = nullptr;
  ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_open_w(w, nullptr, d.get()));
  ASSERT_EQ(ORVELLA_OK, orvella_open_w(w, path.c_str(), d.get()));
  // 40 ms of sound: 1920 sample frames of 4 bytes.
  std::vector<uint8_t> pcm(7680, 1);
  EXPECT_EQ(ORVELLA_OK, orvella_write(w, 0, pcm.data(), 7680, 0));
  EXPECT_EQ(ORVELLA_OK, orvella_close(w));
  orvella_writer_release(w);
  orvella_recovery_report r;
  // A closed file needs no repair, so this status also shows that the path was found; a missing
  // file gives ORVELLA_ERR_IO.
  EXPECT_EQ(ORVELLA_ERR_COMPLETE, orvella_recover_w(path.c_str(), 0, &r)) << r.message;
  // The UTF-8 spelling names the same file.
  EXPECT_EQ(ORVELLA_ERR_COMPLETE,
            orvella_recover(file.u8string().c_str(), 0, &r));
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_recover_w(nullptr, 0, &r));
}

}  // namespace
