// The capture log through the C interface: every line a JSON object, the
// events of a capture with disk-full warnings, dropped-frame runs and
// segment rollovers, and counts that match the chunks the file holds (read
// back from its RIFF structure); an error has its line; a log is appended
// to, never truncated.
#include <gtest/gtest.h>

#include <string.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "capture/capture_policy.h"
#include "orvella_c.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using orvella_test::FaultInjector;
using orvella_test::TempDir;

// A strict JSON reader, enough to tell a line is one object and to give its
// members' raw text.
class Json {
 public:
  // Keeps a reference, not a copy: the string must outlive the reader.
  explicit Json(const std::string& s) : s_(s) {}
  // Parses the whole line as one object and fails if anything but blanks follows the closing
  // brace. Values are kept as raw text, so a string keeps its quotes, and a repeated key keeps its
  // last value.
  bool Object(std::map<std::string, std::string>* members) {
    Space();
    if (!Eat('{')) return false;
    Space();
    if (Eat('}')) return End();
    do {
      Space();
      std::string key;
      if (!String(&key)) return false;
      Space();
      if (!Eat(':')) return false;
      Space();
      const size_t start = i_;
      if (!Value()) return false;
      (*members)[key] = s_.substr(start, i_ - start);
      Space();
    } while (Eat(','));
    return Eat('}') && End();
  }

 private:
  bool End() {
    Space();
    return i_ == s_.size();
  }
  // Moves on only when c matches, so after a failed Eat the caller can try something else at the
  // same place.
  bool Eat(char c) { return i_ < s_.size() && s_[i_] == c ? (++i_, true) : false; }
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  // With a null out only the syntax is checked, as for string values and nested keys. An escape
  // adds the character after the backslash, not the one it stands for: \n adds n.
  bool String(std::string* out) {
    if (!Eat('"')) return false;
    while (i_ < s_.size() && s_[i_] != '"') {
      // JSON allows no raw control characters in a string. The cast keeps UTF-8 bytes from 0x80 up
      // from comparing as negative where char is signed.
      if (static_cast<unsigned char>(s_[i_]) < 0x20) return false;
      if (s_[i_] == '\\') {
        ++i_;
        if (i_ >= s_.size() || std::string("\"\\/bfnrtu").find(s_[i_]) == std::string::npos)
          return false;
        // Lands on the last of the four hex digits; the shared ++i_ below steps past it.
        if (s_[i_] == 'u') i_ += 4;
      }
      if (out) *out += s_[i_];
      ++i_;
    }
    return Eat('"');
  }
  // On success i_ stands just after the value, which is how Object cuts out its raw text. Arrays
  // and objects recurse for what they hold.
  bool Value() {
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '"') return String(nullptr);
    if (c == '{') {
      ++i_;
      Space();
      if (Eat('}')) return true;
      do {
        Space();
        if (!String(nullptr)) return false;
        Space();
        if (!Eat(':')) return false;
        Space();
        if (!Value()) return false;
        Space();
      } while (Eat(','));
      return Eat('}');
    }
    if (c == '[') {
      ++i_;
      Space();
      if (Eat(']')) return true;
      do {
        Space();
        if (!Value()) return false;
        Space();
      } while (Eat(','));
      return Eat(']');
    }
    for (const char* word : {"true", "false", "null"})
      if (s_.compare(i_, strlen(word), word) == 0) return i_ += strlen(word), true;
    const size_t start = i_;
    if (c == '-') ++i_;
    while (i_ < s_.size() && ((s_[i_] >= '0' && s_[i_] <= '9') || s_[i_] == '.' || s_[i_] == 'e' ||
                              s_[i_] == 'E' || s_[i_] == '+' || s_[i_] == '-'))
      ++i_;
    // No progress means that no value starts here: in [1,] the call made at the closing bracket
    // returns false.
    return i_ > start;
  }
  const std::string& s_;
  size_t i_ = 0;
};

using Line = std::map<std::string, std::string>;

// Checks the log while splitting it: each line has to be one object with a time member. A bad line
// is reported but still added, so positions in the result match those in the log.
std::vector<Line> ReadLog(const fs::path& file) {
  const std::vector<uint8_t> b = orvella_test::ReadAll(file);
  std::vector<Line> lines;
  std::string text(b.begin(), b.end());
  EXPECT_FALSE(text.empty());
  EXPECT_EQ('\n', text.back());
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string one = text.substr(at, end - at);
    Line l;
    EXPECT_TRUE(Json(one).Object(&l)) << "not one JSON object: " << one;
    EXPECT_EQ(1u, l.count("time")) << one;
    lines.push_back(l);
    at = end + 1;
  }
  return lines;
}

// Collects each run of digits from an array's raw text: [64,60,60] gives 64, 60 and 60. stoull
// sets n to the digits it used, which moves i past them.
std::vector<uint64_t> Numbers(const std::string& array) {
  std::vector<uint64_t> out;
  for (size_t i = 0; i < array.size();) {
    if (array[i] >= '0' && array[i] <= '9') {
      size_t n = 0;
      out.push_back(std::stoull(array.substr(i), &n));
      i += n;
    } else {
      ++i;
    }
  }
  return out;
}

// What the file holds: chunks per stream (empty ones too), empty chunks and
// RIFF segments, from its structure.
struct Held {
  std::vector<uint64_t> chunks = std::vector<uint64_t>(3, 0);
  uint64_t empty = 0;
  uint32_t segments = 0;
};

// Counts by following chunk sizes, without reading the file's index. A chunk is an 8-byte header
// and its data, padded to an even length, so a size of 3 advances by 8 + 4 = 12.
Held Walk(const fs::path& file) {
  const std::vector<uint8_t> b = orvella_test::ReadAll(file);
  Held h;
  for (uint64_t riff = 0; riff + 12 <= b.size();) {
    const uint64_t size = orvella_test::U32(b, riff + 4);
    ++h.segments;
    // A RIFF's size leaves out its own 8-byte header, hence the end at riff + 8 + size. The first
    // chunk comes after the 12 bytes of id, size and form type.
    for (uint64_t p = riff + 12; p + 8 <= riff + 8 + size;) {
      const std::string id = orvella_test::Code(b, p);
      const uint64_t n = orvella_test::U32(b, p + 4);
      if (id == "LIST" && orvella_test::Code(b, p + 8) == "movi") {
        for (uint64_t q = p + 12; q + 8 <= p + 8 + n;) {
          const std::string c = orvella_test::Code(b, q);
          const uint32_t m = orvella_test::U32(b, q + 4);
          // Stream data ids start with the stream number in two digits, so 02wb counts for stream
          // 2, while an index chunk such as ix00 fails the digit test. A stream number above 2
          // makes at() throw.
          if (c[0] >= '0' && c[0] <= '9' && c.substr(2, 1) != "i") {
            ++h.chunks.at(size_t((c[0] - '0') * 10 + (c[1] - '0')));
            if (m == 0) ++h.empty;
          }
          q += 8 + ((m + 1u) & ~1u);
        }
      }
      p += 8 + ((n + 1u) & ~1u);
    }
    riff += 8 + ((size + 1) & ~1ull);
  }
  return h;
}

// Stream 1 takes 2147440 bytes a second, so its declared chunk of 1000 s is 2147440000 bytes, only
// 43648 short of 2^31. The caller releases the description.
orvella_desc* RolloverDescription() {
  orvella_desc* d = nullptr;
  EXPECT_EQ(ORVELLA_OK, orvella_desc_create(&d, 1));
  EXPECT_EQ(ORVELLA_OK, orvella_desc_set_video_type(d, ORVELLA_TYPE_YUY2, 0, 4, 2));
  // One declared chunk per 1000 s: the file rolls over every 40 KB or so.
  EXPECT_EQ(ORVELLA_OK, orvella_desc_add_pcm(d, 1, 2147440, 8, 1));
  EXPECT_EQ(ORVELLA_OK, orvella_desc_add_pcm(d, 2, 48000, 16, 0));
  return d;
}

TEST(CaptureLog, TellsWarningsDropsAndRolloversWithTheFilesCounts) {
  TempDir dir;
  const std::string avi = dir.file("c.avi").string(), log = dir.file("c.jsonl").string();
  orvella_desc* d = RolloverDescription();
  orvella_writer* w = nullptr;
  ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  ASSERT_EQ(ORVELLA_OK, orvella_set_capture_log(w, log.c_str()));
  // The disk is nearly full until frame 30.
  FaultInjector seam;
  // Set before orvella_open, so that the low space holds from the start of the capture.
  seam.SetFreeBytes(orvella::kFreeSpaceFloor / 2);
  ASSERT_EQ(ORVELLA_OK, orvella_open(w, avi.c_str(), d));
  int warnings = 0, drops = 0, dropped = 0;
  std::vector<uint8_t> frame(16, 0x80), big(12000, 0x80), pcm(1920 * 4, 0);
  for (int i = 0; i < 60; ++i) {
    if (i == 30) seam.SetFreeBytes(uint64_t(1) << 40);
    int rc;
    if (i % 10 == 7) {
      // Runs of one while the disk is full (one warning a call), then longer.
      rc = orvella_write_dropped(w, 0, 1 + i / 30 + i / 50);
      // Runs fall at i = 7, 17, 27, 37, 47 and 57 with lengths 1, 1, 1, 2, 2 and 3, so drops ends
      // at 6 and dropped at 10.
      ++drops, dropped += 1 + i / 30 + i / 50;
    } else {
      rc = orvella_write(w, 0, frame.data(), 16, 0);
    }
    warnings += ORVELLA_IS_WARNING(rc);
    ASSERT_TRUE(rc == ORVELLA_OK || ORVELLA_IS_WARNING(rc)) << i;
    rc = orvella_write(w, 1, big.data(), uint32_t(big.size()), 0);
    warnings += ORVELLA_IS_WARNING(rc);
    rc = orvella_write(w, 2, pcm.data(), uint32_t(pcm.size()), 0);
    warnings += ORVELLA_IS_WARNING(rc);
  }
  // A refused write has its line too.
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_write(w, 5, pcm.data(), 4, 0));
  ASSERT_EQ(ORVELLA_OK, orvella_close(w));
  orvella_writer_release(w);
  orvella_desc_release(d);

  // Read after the close, since the last line has to be the close event with its totals.
  const std::vector<Line> lines = ReadLog(log);
  std::map<std::string, int> events;
  uint64_t loggedDrops = 0;
  for (const Line& l : lines) {
    const std::string e = l.at("event");
    // Strips the quotes that the raw text keeps, so the map's keys are plain names.
    ++events[e.substr(1, e.size() - 2)];
    if (e == "\"dropped\"") loggedDrops += std::stoull(l.at("count"));
    if (e == "\"warning\"") {
      EXPECT_EQ("2", l.at("status"));
      EXPECT_EQ(1u, l.count("frame"));
      EXPECT_EQ(1u, l.count("offset"));
    }
  }
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ("\"open\"", lines.front().at("event"));
  EXPECT_EQ("\"close\"", lines.back().at("event"));
  EXPECT_EQ("\"complete\"", lines.back().at("result"));
  const Held held = Walk(avi);
  EXPECT_GT(warnings, 0);
  // Each warning code returned to the loop, from video and audio calls alike, has to have a line
  // of its own.
  EXPECT_EQ(warnings, events["warning"]);
  // The one refused write names stream 5, while the description has only streams 0 to 2.
  EXPECT_EQ(1, events["error"]);
  EXPECT_EQ(drops, events["dropped"]);
  EXPECT_EQ(uint64_t(dropped), loggedDrops);
  // Only the video stream is given drops and every buffer written has data, so an empty chunk in
  // the file stands for a dropped frame.
  EXPECT_EQ(held.empty, loggedDrops);
  EXPECT_GE(held.segments, 3u);
  // The first segment is not a rollover: three segments mean two segment lines and two checkpoint
  // lines.
  EXPECT_EQ(held.segments - 1, uint32_t(events["segment"]));
  EXPECT_EQ(held.segments - 1, uint32_t(events["checkpoint"]));
  EXPECT_EQ(std::to_string(held.segments), lines.back().at("segments"));
  // One count per stream, in stream order and with empty chunks included; the logged list must
  // have exactly three entries.
  EXPECT_EQ(held.chunks, Numbers(lines.back().at("chunks")));
  EXPECT_EQ(std::to_string(dropped), lines.back().at("dropped"));
}

// Two captures share one log, which must then hold two open and two close lines; truncating it at
// the second open would leave one of each.
TEST(CaptureLog, IsAppendedToByEachCapture) {
  TempDir dir;
  const std::string log = dir.file("both.jsonl").string();
  for (int k = 0; k < 2; ++k) {
    orvella_desc* d = RolloverDescription();
    orvella_writer* w = nullptr;
    ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
    ASSERT_EQ(ORVELLA_OK, orvella_set_capture_log(w, log.c_str()));
    ASSERT_EQ(ORVELLA_OK, orvella_open(w, dir.file("x.avi").string().c_str(), d));
    std::vector<uint8_t> frame(16, 1);
    ASSERT_EQ(ORVELLA_OK, orvella_write(w, 0, frame.data(), 16, 0));
    ASSERT_EQ(ORVELLA_OK, orvella_close(w));
    orvella_writer_release(w);
    orvella_desc_release(d);
  }
  int opens = 0, closes = 0;
  for (const Line& l : ReadLog(log)) {
    opens += l.at("event") == "\"open\"";
    closes += l.at("event") == "\"close\"";
  }
  EXPECT_EQ(2, opens);
  EXPECT_EQ(2, closes);
  // A capture that cannot be created ends its log with the reason.
  {
    orvella_desc* d = RolloverDescription();
    orvella_writer* w = nullptr;
    ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
    ASSERT_EQ(ORVELLA_OK, orvella_set_capture_log(w, log.c_str()));
    // The folder "none" is never made, so creating the AVI fails while the log itself can still be
    // written.
    EXPECT_EQ(ORVELLA_ERR_OPEN, orvella_open(w, dir.file("none/z.avi").string().c_str(), d));
    orvella_writer_release(w);
    orvella_desc_release(d);
    const std::vector<Line> lines = ReadLog(log);
    // The failed capture adds its lines after those of the two before it, so its open is looked
    // for third from the end.
    EXPECT_EQ("\"open\"", lines[lines.size() - 3].at("event"));  // then its free space
    EXPECT_EQ("\"open_failed\"", lines.back().at("event"));
  }
  // A log that cannot be opened refuses the capture.
  orvella_desc* d = RolloverDescription();
  orvella_writer* w = nullptr;
  ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  // Setting the path succeeds although its folder does not exist; the failure shows only in
  // orvella_open.
  ASSERT_EQ(ORVELLA_OK, orvella_set_capture_log(w, dir.file("no/such/folder.jsonl").string().c_str()));
  EXPECT_EQ(ORVELLA_ERR_OPEN, orvella_open(w, dir.file("y.avi").string().c_str(), d));
  // An AVI that cannot be created gives the same code, so the message has to tell that the log was
  // the cause.
  EXPECT_NE(std::string::npos, std::string(orvella_writer_message(w)).find("log"));
  orvella_writer_release(w);
  orvella_desc_release(d);
}

}  // namespace
