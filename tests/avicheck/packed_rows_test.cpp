// The validator warns about uncompressed RGB frames of packed rows, which
// mplayer, VLC and DirectShow misread: the C++ interface's RGB24 at widths
// whose rows fill no multiple of 4 bytes. The C interface pads them.
#include <gtest/gtest.h>

#include <string>

#include "avi_check.h"
#include "byte_view.h"
#include "capture_files.h"
#include "../capi/capi_files.h"
#include "support/test_support.h"

namespace {

std::string Warnings(const std::vector<uint8_t>& b) {
  avicheck::Report r = avicheck::Check(avicheck::ByteView(b.data(), b.size()),
                                       avicheck::FormatLevel());
  EXPECT_TRUE(r.valid) << avicheck::Verdict(r);
  std::string all;
  for (const avicheck::Warning& w : r.warnings) all += w.text + "\n";
  return all;
}

TEST(PackedRows, CppRgb24AtOddWidthsIsWarnedAbout) {
  struct {
    unsigned long width;
    bool warned;
  } const kWidths[] = {{33, true}, {321, true}, {32, false}, {4, false}};
  for (const auto& c : kWidths) {
    avicheck_test::Scenario s{"rgb" + std::to_string(c.width), Orvella::RGB24, false, c.width, 17,
                              false, {}, {}, 1};
    const uint32_t frame = static_cast<uint32_t>(c.width * 3 * 17);
    for (int i = 0; i < 3; ++i) s.plan.push_back(avicheck_test::Sample{0, frame});
    std::vector<uint8_t> b = avicheck_test::CaptureBytes(s);
    ASSERT_FALSE(b.empty());
    const std::string all = Warnings(b);
    EXPECT_EQ(c.warned, all.find("not padded to a multiple of 4") != std::string::npos)
        << c.width << ": " << all;
  }
}

TEST(PackedRows, TheCInterfacesRgb24IsNot) {
  capi_test::DescPtr d = capi_test::MakeDesc(false);
  ASSERT_EQ(ORVELLA_OK, orvella_desc_set_video_type(d.get(), ORVELLA_TYPE_RGB24, 0, 33, 17));
  orvella_test::TempDir dir;
  std::vector<uint8_t> b =
      capi_test::WriteWithC(dir.file("c.avi"), d.get(), {{0, 1700, 0, 0}, {0, 1700, 0, 0}});
  ASSERT_FALSE(b.empty());
  EXPECT_EQ("", Warnings(b));
}

}  // namespace
