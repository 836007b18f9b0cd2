/*
 * Turns the capture tool's command line into a checked set of options, and works out the sizes and
 * counts that follow from them. One cursor walks the arguments; each option name is offered to
 * four parsers in turn, and the one that knows it draws the value from the cursor and stores it,
 * or leaves a message that ends the parse. Values are first judged alone. What depends on several
 * options, such as stream numbers, frame sizes and chunk sizes, is checked after the last
 * argument, so related options may come in either order. The arithmetic at the end serves those
 * late checks.
 */
#include "options.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>

namespace avicapture {

namespace {

// The text holds %d and %03d as plain characters, so it must be printed as a string and not passed
// as a printf format. Limits and defaults are written out here by hand and have to be changed
// together with the checks below.
const char kUsage[] =
    "Usage: avicapture [OPTIONS] OUTPUT.avi\n"
    "\n"
    "Writes a capture file with the Orvella library: a moving colour-bar test\n"
    "pattern with the frame number burnt in and a tone on every audio stream, or\n"
    "raw frames read from a file or standard input.\n"
    "\n"
    "Video:\n"
    "  -t, --type TYPE        yuy2 (default), uyvy, yv12, rgb24, rgb32, dv, or none\n"
    "                         for a file with audio streams only. dv needs --input.\n"
    "                         From --input only: mjpeg (concatenated JPEG images, as\n"
    "                         ffmpeg -f mjpeg writes them; the size is read from\n"
    "                         them), h264 and hevc (Annex B, as an encoder writes\n"
    "                         to a pipe; give -s; key frames found from the NAL\n"
    "                         units), nv12 (raw, even sizes) and v210 (raw, rows of\n"
    "                         whole 48-pixel groups, 128 bytes each). ffv1, huffyuv\n"
    "                         and utvideo are refused: no pipe framing carries\n"
    "                         their frames and codec data outside a container\n"
    "      --max-frame BYTES  the largest compressed frame read (default 67108864)\n"
    "  -s, --size WxH         frame size of the raw types (default 640x480); DV is\n"
    "                         always 720x480 (NTSC) or 720x576 (PAL). Any size is\n"
    "                         written, but readers decode YUY2 and UYVY only at\n"
    "                         even widths and YV12 at even widths and heights\n"
    "      --ntsc             30000/1001 frames per second (default)\n"
    "      --pal              25 frames per second\n"
    "\n"
    "Container:\n"
    "      --opendml          OpenDML file: RIFF AVI + AVIX segments of up to 2 GiB\n"
    "                         each, 1022 at most (default)\n"
    "      --avi1             AVI 1.0 file: one RIFF with idx1, near 2 GiB at most\n"
    "\n"
    "Audio (repeat for more streams; streams are numbered in the order given,\n"
    "after the video stream; at most 100 streams in all):\n"
    "      --audio CH:RATE:BITS[:CHUNKRATE]\n"
    "                         a PCM stream, e.g. 2:48000:16\n"
    "      --audio-ext CH:RATE:BITS[:CHUNKRATE]\n"
    "                         an extensible PCM stream of 3 or more channels, e.g.\n"
    "                         6:48000:24 (channel mask by count: 3.0, quad, 5.0,\n"
    "                         5.1, 6.1, 7.1; none above 8)\n"
    "                         CHUNKRATE is in chunks per 1000 seconds (25000 = 25\n"
    "                         chunks a second); 0 or left out writes one chunk per\n"
    "                         video frame period. Every chunk holds whole sample\n"
    "                         frames and the chunks add up to the exact duration\n"
    "                         (NTSC 48 kHz alternates 1601 and 1602 sample frames).\n"
    "                         The tone needs 8, 16, 24 or 32 bits; other sizes are\n"
    "                         written as silence.\n"
    "      --audio-codec CODEC\n"
    "                         a compressed stream from its --audio-input: mp3 (CBR\n"
    "                         or VBR as its tag or first frames say), mp3-vbr (VBR\n"
    "                         whatever they say), ac3, alaw[:CH:RATE] or\n"
    "                         mulaw[:CH:RATE] (raw G.711, default 1:8000, silence\n"
    "                         without an input); MP3 and AC-3 go one frame a chunk\n"
    "\n"
    "Length (default: 10 seconds of pattern, or the whole input):\n"
    "  -d, --duration SECONDS media seconds to write, in decimals (2.5), rounded to\n"
    "                         whole frames\n"
    "  -n, --frames N         frames to write\n"
    "\n"
    "Sources:\n"
    "  -i, --input FILE|-     raw frames from FILE or standard input instead of the\n"
    "                         pattern: 120000 (NTSC) or 144000 (PAL) bytes for DV,\n"
    "                         width * height * bits / 8 for the raw types\n"
    "      --audio-input FILE|-\n"
    "                         raw interleaved PCM in the stream's format; the k-th\n"
    "                         --audio-input feeds the k-th audio stream, and when\n"
    "                         it ends silence follows. Streams without one carry\n"
    "                         the tone (pattern) or silence (--input).\n"
    "\n"
    "Metadata:\n"
    "      --info TAG=TEXT    an INFO tag of four characters (INAM, ICMT, ISFT,\n"
    "                         IARL...), repeatable; ICRD= stamps today's date\n"
    "      --stream-name N=TEXT\n"
    "                         the name of stream N (0 is the video)\n"
    "      --field-order tff|bff|progressive (or top, bottom)\n"
    "      --aspect W:H       display aspect ratio, e.g. 16:9\n"
    "      --framemd5 FILE    frame checksums written while capturing: the lines\n"
    "                         of ffmpeg -i OUTPUT -map 0 -c copy -f framemd5\n"
    "      --framesha256 FILE the same with SHA-256 (-f framehash -hash sha256)\n"
    "      --log FILE         append the capture log (JSON lines: open, segments,\n"
    "                         warnings, dropped frames, free space, close)\n"
    "      --timecode HH:MM:SS:FF  start timecode (HH:MM:SS;FF drop-frame); DV\n"
    "                         input gives its own, and its recording date\n"
    "\n"
    "Parts (OUTPUT then holds one %d, e.g. capture-%03d.avi, numbered from 0):\n"
    "      --split-size SIZE  a new part before a part passes SIZE bytes (a\n"
    "                         suffix k, M or G counts 1024s), at a key frame\n"
    "      --split-time SECONDS\n"
    "                         a new part every SECONDS of media, at the first key\n"
    "                         frame after it; with both, whichever comes first.\n"
    "                         The file limits (near 4 GiB on FAT32, 2 GiB in AVI\n"
    "                         1.0) also start a new part; each part is a complete\n"
    "                         file and holds exactly the audio of its frames\n"
    "\n"
    "Behaviour:\n"
    "      --keep-going       go on writing after the library reports the disk\n"
    "                         nearly full or a size limit (by default the capture\n"
    "                         stops there, with the sample written)\n"
    "      --realtime         pace the capture at the media rate; a frame from\n"
    "                         --input that comes a frame period or more late is\n"
    "                         preceded by dropped frames for the periods missed\n"
    "      --sync             flush the file to the device at each segment's\n"
    "                         checkpoint and at close (survives a power cut up\n"
    "                         to the last checkpoint)\n"
    "      --queue SIZE       write through a queue of SIZE bytes (K, M, G: KiB,\n"
    "                         MiB, GiB) and a thread of the writer, so that a slow\n"
    "                         disk does not hold up the capture\n"
    "      --queue-policy wait|drop\n"
    "                         a full queue waits (default) or turns the frame\n"
    "                         into a dropped frame (audio always waits)\n"
    "  -q, --quiet            no progress line or closing summary, even on a terminal\n"
    "  -y, --overwrite        replace an existing OUTPUT.avi that is not empty (by\n"
    "                         default such a file is refused and left as it was)\n"
    "  -h, --help             this text\n"
    "      --version          the version of this program\n"
    "\n"
    "On a terminal a progress line shows frames, seconds of media, bytes written,\n"
    "MB/s and segments so far (an estimate; the summary counts them in the file).\n"
    "Every result code of a write other than 0 is reported once, in words, with\n"
    "the frame where it first happened. Ctrl-C, SIGTERM and a closed terminal\n"
    "(SIGHUP) end the capture after the current frame and close the file, which\n"
    "is then complete. Messages that cannot be written (a closed pipe) are lost;\n"
    "the capture goes on.\n"
    "\n"
    "Exit status: 0 every sample was written and the file closed with all its\n"
    "headers and indexes; 1 a sample was not written, the capture stopped at a\n"
    "limit or ran short of the requested length, an input broke off (a frame\n"
    "over --max-frame, a read error), or the close failed; 2 bad\n"
    "arguments, an input that holds no frame or is the output itself, not enough\n"
    "memory, or the file could not be created (an existing file of that name is\n"
    "then left as it was); 130 interrupted, the file is complete.\n";

// The digit test on the first character refuses what strtoull would let through: leading spaces, a
// plus sign, and a minus sign, which would wrap -1 to a huge number. An empty text fails the same
// test, as its first character is the terminator. On failure *value is left as it was.
bool ParseUnsigned(const char* text, unsigned long long max, unsigned long long* value) {
  if (!text || *text < '0' || *text > '9') return false;
  // strtoull sets errno on overflow but does not clear it on success, so a leftover error from an
  // earlier call would otherwise refuse a good number.
  errno = 0;
  char* end = 0;
  unsigned long long v = strtoull(text, &end, 10);
  // The end must be the terminator, so "12k" or "480x2" is refused instead of being read as 12 or
  // 480. Callers that take a suffix cut it off first.
  if (errno != 0 || *end != 0 || v > max) return false;
  *value = v;
  return true;
}

// Splits at the first x of either case; a second one stays in the height text and makes it fail,
// as in "640x480x2". Both outputs are written only after both numbers are good, so a bad value
// leaves the size untouched.
bool ParseSize(const std::string& text, unsigned* width, unsigned* height) {
  size_t x = text.find_first_of("xX");
  unsigned long long w, h;
  // The order of the tests matters: w and h have no value until their ParseUnsigned succeeds, and
  // the short circuit keeps them from being compared with 0 before that.
  if (x == std::string::npos || !ParseUnsigned(text.substr(0, x).c_str(), 65535, &w) ||
      !ParseUnsigned(text.substr(x + 1).c_str(), 65535, &h) || w == 0 || h == 0)
    return false;
  *width = static_cast<unsigned>(w);
  *height = static_cast<unsigned>(h);
  return true;
}

// "2:48000:16" as {"2", "48000", "16"}; empty fields kept.
std::vector<std::string> SplitColons(const std::string& text) {
  // The result has at least one part, as an empty text gives one empty string. Callers can
  // therefore tell a missing field by the count and an empty one by ParseUnsigned refusing it.
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    size_t colon = text.find(':', start);
    // Without a further colon the count passed is npos, which takes the rest of the text as the
    // last part.
    parts.push_back(text.substr(start, colon == std::string::npos ? colon : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return parts;
}

// Fills *audio before the last tests, so its content counts only when the result is true; the
// caller adds it to the stream list only then.
bool ParseAudio(const std::string& text, bool extensible, AudioOption* audio) {
  const std::vector<std::string> parts = SplitColons(text);
  if (parts.size() < 3 || parts.size() > 4) return false;
  // A chunk rate that is left out stays 0, which LargestChunkFrames reads as one chunk per video
  // frame period.
  unsigned long long field[4] = {0, 0, 0, 0};
  const unsigned long long max[4] = {65535, 0xFFFFFFFFu, 32, 0xFFFFFFFFu};
  for (size_t k = 0; k < parts.size(); ++k)
    if (!ParseUnsigned(parts[k].c_str(), max[k], &field[k])) return false;
  audio->channels = static_cast<unsigned>(field[0]);
  audio->rate = static_cast<unsigned>(field[1]);
  audio->bits = static_cast<unsigned>(field[2]);
  audio->chunkRate = static_cast<unsigned>(field[3]);
  audio->extensible = extensible;
  if (audio->rate == 0 || audio->bits == 0 || audio->channels == 0) return false;
  // No size test is needed here: BlockBytes rounds each extensible sample up to whole bytes, so
  // three channels make at least three bytes.
  if (extensible) return audio->channels >= 3;
  // For example 1:8000:4 gives 4 bits and is refused, while 2:8000:4 gives 8 and passes. The
  // product cannot overflow, as it is at most 65535 * 32 = 2097120.
  return audio->channels * audio->bits >= 8;  // a block of at least one byte
}

// What is wrong with an --audio value, in the form the option expects.
std::string AudioFormHelp(const std::string& text, bool extensible) {
  // Runs after ParseAudio has refused the same text and repeats its tests to find the one that
  // failed. The limits here must stay equal to those in ParseAudio, or the message names a wrong
  // cause. A missing value arrives as an empty text, splits into one part and gets the bare form.
  const std::string form = "CH:RATE:BITS[:CHUNKRATE], such as " +
                           std::string(extensible ? "6:48000:24" : "2:48000:16");
  const std::vector<std::string> parts = SplitColons(text);
  const char* names[4] = {"channels", "rate", "bits", "chunk rate"};
  if (parts.size() < 3 || parts.size() > 4) return form;
  for (size_t k = 0; k < parts.size(); ++k) {
    unsigned long long v;
    const unsigned long long max[4] = {65535, 0xFFFFFFFFu, 32, 0xFFFFFFFFu};
    if (!ParseUnsigned(parts[k].c_str(), max[k], &v))
      return std::string(names[k]) + " must be a whole number up to " + std::to_string(max[k]) +
             "; " + form;
    // Only the first three fields must be nonzero; a chunk rate of 0 is a valid choice.
    if (k < 3 && v == 0) return std::string(names[k]) + " must not be 0; " + form;
  }
  // With the count, the ranges and the zeros ruled out, the channel minimum is the one test of
  // ParseAudio left for an extensible stream, and the byte minimum below the one left for a plain
  // stream.
  if (extensible) return "an extensible stream has 3 or more channels; " + form;
  return "a sample frame must hold at least one byte (channels x bits >= 8); " + form;
}

// Decimal seconds only: no sign, exponent, hexadecimal, infinity or spaces.
bool ParseSeconds(const std::string& text, double* seconds) {
  // Both ".5" and "5." pass, a lone "." does not because it has no digit, and a second point falls
  // through to the refusal. Checking the characters first matters because strtod by itself would
  // also take "1e3", "0x10", "inf" and leading spaces.
  bool digit = false, point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9')
      digit = true;
    else if (c == '.' && !point)
      point = true;
    else
      return false;
  }
  if (!digit) return false;
  *seconds = strtod(text.c_str(), 0);
  return true;
}

// What the stream's format could not state, in the user's terms; empty when
// it can be written.
std::string CheckAudio(const AudioOption& a, bool ntsc) {
  // 64 bits hold the largest case the parser lets through: 65535 channels of 4 bytes make blocks
  // of 262140 bytes, and 4294967295 Hz at a chunk rate of 1 makes 4294967295000 sample frames a
  // chunk, about 1.1e18 bytes in all.
  const uint64_t block = BlockBytes(a), perSecond = BytesPerSecond(a);
  const uint64_t chunk = LargestChunkFrames(a, ntsc) * block;
  // The format's block size is a 16-bit field: 16384 channels of 32 bits make 65536 bytes, one too
  // many.
  if (block > 0xFFFF)
    return std::to_string(a.channels) + " channels of " + std::to_string(a.bits) +
           " bits make sample frames of " + std::to_string(block) +
           " bytes; the format holds at most 65535";
  // The byte rate is a 32-bit field, so a block size that fits can still fail here: 8 bytes at
  // 536870912 Hz make 4294967296.
  if (perSecond > 0xFFFFFFFFu)
    return std::to_string(a.rate) + " Hz makes " + std::to_string(perSecond) +
           " bytes a second; the format holds at most 4294967295";
  // The 8 bytes are the RIFF chunk header, the four-character code and the size, which count
  // towards the 2147483647 limit; that leaves the 2147483639 bytes of data named in the message.
  if (chunk + 8 > 0x7FFFFFFFu)
    return "chunks of up to " + std::to_string(chunk) +
           " bytes; a chunk holds at most 2147483639 (a higher CHUNKRATE makes them smaller)";
  return std::string();
}

// Changes ASCII letters only and does not depend on the locale, as tolower would; other bytes pass
// through unchanged.
std::string Lower(const std::string& text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower;
}

// Pairs each name with a library type and a coded kind. Types the library does not list as raw go
// in as NoVideo plus a kind, so code that asks for the video's form has to look at both. The three
// refused codecs are in the table so that CheckCoded can explain the refusal, where an unknown
// name gets only "bad --type".
bool ParseType(const std::string& name, Orvella::MediaType* type, Coded* coded) {
  static const struct {
    const char* name;
    Orvella::MediaType type;
    Coded coded;
  } kTypes[] = {{"none", Orvella::NoVideo, Coded::kNone},   {"dv", Orvella::DV, Coded::kNone},
                {"yuy2", Orvella::YUY2, Coded::kNone},      {"rgb24", Orvella::RGB24, Coded::kNone},
                {"rgb32", Orvella::RGB32, Coded::kNone},    {"uyvy", Orvella::UYVY, Coded::kNone},
                {"yv12", Orvella::YV12, Coded::kNone},      {"mjpeg", Orvella::NoVideo, Coded::kMjpeg},
                {"h264", Orvella::NoVideo, Coded::kH264},   {"hevc", Orvella::NoVideo, Coded::kHevc},
                {"ffv1", Orvella::NoVideo, Coded::kFfv1},   {"huffyuv", Orvella::NoVideo, Coded::kHuffyuv},
                {"utvideo", Orvella::NoVideo, Coded::kUtvideo}, {"nv12", Orvella::NoVideo, Coded::kNv12},
                {"v210", Orvella::NoVideo, Coded::kV210}};
  for (const auto& t : kTypes) {
    // Only the user's name is lowered, so a table entry with a capital letter would not match
    // anything.
    if (Lower(name) == t.name) {
      *type = t.type;
      *coded = t.coded;
      return true;
    }
  }
  return false;
}

// NAME or NAME:CH:RATE; only G.711 takes the channels and rate.
bool ParseAudioCodec(const std::string& text, AudioOption* a) {
  static const struct {
    const char* name;
    AudioCodec codec;
  } kCodecs[] = {{"mp3", AudioCodec::kMp3}, {"mp3-vbr", AudioCodec::kMp3Vbr},
                 {"ac3", AudioCodec::kAc3}, {"alaw", AudioCodec::kAlaw},
                 {"mulaw", AudioCodec::kMulaw}};
  // Without a colon the position is npos, and substr(0, npos) then takes the whole text as the
  // name.
  size_t colon = text.find(':');
  std::string name = Lower(text.substr(0, colon));
  *a = AudioOption{1, 8000, 8, 0, false};
  bool found = false;
  for (const auto& c : kCodecs) {
    if (name == c.name) {
      a->codec = c.codec;
      found = true;
    }
  }
  if (!found) return false;
  // A bare name keeps the defaults set above: one channel, 8000 Hz, 8 bits, and chunks by the
  // video frame period.
  if (colon == std::string::npos) return true;
  // MP3 and AC-3 refuse the extra fields, so "mp3:2:44100" is an error and not a hint that is
  // silently dropped.
  if (a->codec != AudioCodec::kAlaw && a->codec != AudioCodec::kMulaw) return false;
  // For "alaw:2:16000" the colons are at 4 and 6, so the channels are the one character at 5 and
  // the rate is everything from 7 on. A third colon stays in the rate text and makes it fail.
  size_t second = text.find(':', colon + 1);
  // The rate limit 0xFFFFFFFF / 65535 is 65537. G.711 has one byte per sample, so even 65535
  // channels at that rate make 4294967295 bytes a second, which still fits in 32 bits.
  unsigned long long channels, rate;
  if (second == std::string::npos ||
      !ParseUnsigned(text.substr(colon + 1, second - colon - 1).c_str(), 65535, &channels) ||
      !ParseUnsigned(text.substr(second + 1).c_str(), 0xFFFFFFFFu / 65535, &rate) ||
      channels == 0 || rate == 0)
    return false;
  a->channels = unsigned(channels);
  a->rate = unsigned(rate);
  return true;
}

// TAG=TEXT with a tag of four printable characters.
bool ParseInfo(const std::string& text, std::pair<std::string, std::string>* info) {
  // The first equals sign ends the tag, so the tag cannot contain one but the text can. The text
  // may also be empty, as in "ICRD=".
  size_t equals = text.find('=');
  // This also covers a missing equals sign, since npos is not 4 either.
  if (equals != 4) return false;
  // Bytes from 0x80 up fail on every platform: they are negative where char is signed and above
  // 0x7E where it is not.
  for (size_t k = 0; k < 4; ++k)
    if (text[k] < 0x20 || text[k] > 0x7E) return false;
  *info = {text.substr(0, 4), text.substr(5)};
  return true;
}

// Only the range 0 to 99 is checked here. Whether the stream exists is left to CheckCombination,
// because the option may come before the --audio options that create the stream.
bool ParseName(const std::string& text, std::pair<unsigned, std::string>* name) {
  size_t equals = text.find('=');
  unsigned long long stream;
  if (equals == std::string::npos || !ParseUnsigned(text.substr(0, equals).c_str(), 99, &stream))
    return false;
  *name = {unsigned(stream), text.substr(equals + 1)};
  return true;
}

// Two zeros pass as a pair, but one zero beside a nonzero number is refused, as it gives no ratio.
// Numbers are stored as given, without reducing them.
bool ParseAspect(const std::string& text, unsigned* x, unsigned* y) {
  size_t colon = text.find(':');
  unsigned long long w, h;
  if (colon == std::string::npos || !ParseUnsigned(text.substr(0, colon).c_str(), 65535, &w) ||
      !ParseUnsigned(text.substr(colon + 1).c_str(), 65535, &h) || (w == 0) != (h == 0))
    return false;
  *x = unsigned(w);
  *y = unsigned(h);
  return true;
}

// What -t needs that was not given; empty when nothing.
std::string CheckCoded(const Options& o) {
  // The codecs that are refused outright return first, so the user is not asked for a size or an
  // --input that would not help.
  switch (o.coded) {
    case Coded::kFfv1:
    case Coded::kHuffyuv:
    case Coded::kUtvideo:
      return "-t ffv1, huffyuv and utvideo are not read: ffmpeg writes their frames to a pipe "
             "only inside a container (nut, matroska), which also carries the codec data the "
             "file needs; a host writes them through the C interface with that codec data";
    case Coded::kH264:
    case Coded::kHevc:
      // The default size cannot stand in here, so the test looks at whether -s was given and not
      // at the width and height, which hold a value either way.
      if (!o.sizeGiven) return "-t h264 and hevc need the frame size: give -s WxH";
      break;
    case Coded::kNv12:
      // NV12 stores one pair of colour samples for each 2x2 block of pixels, so an odd side would
      // leave part of a block; it also keeps width * height * 3 / 2 in FrameBytes exact.
      if (o.width % 2 || o.height % 2) return "NV12 needs an even width and height";
      break;
    default:
      break;
  }
  if (o.coded != Coded::kNone && o.input.empty())
    return "this type is not generated: give its frames with --input";
  return std::string();
}

// The arguments, one option at a time: a value comes after '=' in
// --name=value, else as the next argument.
class Arguments {
 public:
  // The object keeps the caller's argv pointer without copying, so the array must outlive it.
  Arguments(int argc, char** argv) : argc_(argc), argv_(argv) {}

  // The next option's name; false at the end.
  bool NextOption(std::string* arg) {
    // The step comes before the read, so the first call skips argv[0], the program's name.
    if (++i_ >= argc_) return false;
    *arg = argv_[i_];
    // Cleared for each argument, or the value of an earlier --name=value would be handed to the
    // next option.
    hasValue_ = false;
    size_t equals = arg->find('=');
    // Only names with two dashes are split, so an output file called a=b.avi stays whole. The
    // split is at the first equals sign: "--info=INAM=Title" gives the name "--info" and the value
    // "INAM=Title".
    if (arg->compare(0, 2, "--") == 0 && equals != std::string::npos) {
      value_ = arg->substr(equals + 1);
      *arg = arg->substr(0, equals);
      hasValue_ = true;
    }
    return true;
  }
  // The current option's value; false when there is none.
  bool Value(std::string* out) {
    // Call this at most once per option: a value after an equals sign can be read again, but a
    // separate one moves the cursor, and a second call would swallow the next option.
    if (hasValue_) {
      *out = value_;
      return true;
    }
    // The next argument is taken even when it starts with a dash, which is what lets "-i -" mean
    // standard input. At the end of the arguments *out is left unchanged, so the callers' messages
    // show an empty value.
    if (i_ + 1 >= argc_) return false;
    *out = argv_[++i_];
    return true;
  }

 private:
  int argc_;
  char** argv_;
  // Index of the last argument used, as a name or as a value.
  int i_ = 0;
  // Has a meaning only while hasValue_ is true.
  std::string value_;
  bool hasValue_ = false;
};

// Each Parse...Option below takes the options of one kind: true when arg is
// one of them, with *error set when its value is bad.

// The options without a value.
bool ParseSwitch(const std::string& arg, Options* o) {
  // Each pair of opposites shares one field, so the last one on the command line wins.
  if (arg == "--ntsc" || arg == "--pal") {
    o->ntsc = arg == "--ntsc";
  } else if (arg == "--avi1" || arg == "--opendml") {
    o->openDml = arg == "--opendml";
  } else if (arg == "--keep-going") {
    o->keepGoing = true;
  } else if (arg == "--realtime") {
    o->realtime = true;
  } else if (arg == "--sync") {
    o->sync = true;
  } else if (arg == "-q" || arg == "--quiet") {
    o->quiet = true;
  } else if (arg == "-y" || arg == "--overwrite") {
    o->overwrite = true;
  } else {
    return false;
  }
  return true;
}

// The video's form, the queue and the parts.
bool ParseVideoOption(const std::string& arg, Arguments* args, Options* o, std::string* error) {
  std::string v;
  if (arg == "-t" || arg == "--type") {
    if (!args->Value(&v) || !ParseType(v, &o->type, &o->coded)) *error = "bad --type: " + v;
  } else if (arg == "-s" || arg == "--size") {
    // sizeGiven records that the size came from the user, which CheckCoded needs for h264 and
    // hevc.
    if (!args->Value(&v) || !ParseSize(v, &o->width, &o->height))
      *error = "bad --size: " + v + " (WxH, width and height 1 to 65535, such as 640x480)";
    else
      o->sizeGiven = true;
  } else if (arg == "--queue") {
    unsigned long long n;
    unsigned long long unit = 1;
    if (args->Value(&v) && !v.empty()) {
      char last = v.back();
      // Only capital letters count as a suffix here; a small one stays among the digits and is
      // refused by ParseUnsigned.
      unit = last == 'K' ? 1ull << 10 : last == 'M' ? 1ull << 20 : last == 'G' ? 1ull << 30 : 1;
    }
    // An empty value leaves unit at 1, so the branch that computes size() - 1 runs only on a text
    // that has a suffix to drop.
    std::string digits = unit == 1 ? v : v.substr(0, v.size() - 1);
    // Dividing the limit by the unit keeps n * unit within 2^40, so it cannot overflow before it
    // is compared. "4K" gives 4096 and is the smallest size with a K; "3K" gives 3072 and is
    // refused.
    if (v.empty() || !ParseUnsigned(digits.c_str(), (1ull << 40) / unit, &n) || n * unit < 4096)
      *error = "bad --queue: " + v + " (4096 bytes or more)";
    else
      o->queueBytes = n * unit;
  } else if (arg == "--queue-policy") {
    if (!args->Value(&v) || (v != "wait" && v != "drop"))
      *error = "bad --queue-policy: " + v;
    else
      o->queuePolicy = v == "drop" ? 1 : 0;  // ORVELLA_QUEUE_DROP, _WAIT
  } else if (arg == "--split-size") {
    unsigned long long n = 0, unit = 1;
    if (args->Value(&v) && !v.empty()) {
      char last = v.back();
      if (last == 'k' || last == 'K') unit = 1024;
      if (last == 'm' || last == 'M') unit = 1024 * 1024;
      if (last == 'g' || last == 'G') unit = 1024ull * 1024 * 1024;
      // A suffix with no number, such as "M", leaves an empty text, which the next test refuses.
      if (unit != 1) v.pop_back();
    }
    // As for --queue, the limit is divided by the unit, here to keep the product within 2^50.
    // "650M" becomes 650 * 1048576 = 681574400 bytes.
    if (v.empty() || !ParseUnsigned(v.c_str(), (1ull << 50) / unit, &n) || n == 0) {
      *error = "bad --split-size: " + v + " (bytes, such as 650M)";
    } else {
      o->split = true;
      o->splitBytes = n * unit;
    }
  } else if (arg == "--split-time") {
    double seconds = 0;
    if (!args->Value(&v) || !ParseSeconds(v, &seconds) || seconds <= 0 || seconds > 1e7) {
      *error = "bad --split-time: " + v + " (seconds, such as 600 or 2.5)";
    } else {
      o->split = true;
      // Kept in whole milliseconds, so 2.5 becomes 2500. The upper limit of 1e7 seconds keeps the
      // rounded value far inside 64 bits.
      o->splitMs = uint64_t(llround(seconds * 1000));
      // A time under half a millisecond, such as 0.0004, passes the test for more than 0 but
      // rounds to 0; it is raised to 1 so that an accepted time is not stored as none.
      if (o->splitMs == 0) o->splitMs = 1;
    }
  } else if (arg == "--max-frame") {
    unsigned long long n;
    // Accepts 16 to 2147483632, so the stored limit also fits in a signed 32-bit number.
    if (!args->Value(&v) || !ParseUnsigned(v.c_str(), 0x7FFFFFF0u, &n) || n < 16)
      *error = "bad --max-frame: " + v;
    else
      o->maxFrame = n;
  } else {
    return false;
  }
  return true;
}

// What describes the streams: metadata, field order, aspect, timecode, and
// the checksum file and the capture log written beside the file.
bool ParseDescriptionOption(const std::string& arg, Arguments* args, Options* o,
                            std::string* error) {
  std::string v;
  if (arg == "--info") {
    std::pair<std::string, std::string> info;
    // --info and --stream-name add to a list in the order given, while the other options here
    // overwrite their single value.
    if (!args->Value(&v) || !ParseInfo(v, &info))
      *error = "bad --info: " + v + " (TAG=TEXT, a tag of four characters)";
    else
      o->info.push_back(info);
  } else if (arg == "--stream-name") {
    std::pair<unsigned, std::string> name;
    if (!args->Value(&v) || !ParseName(v, &name))
      *error = "bad --stream-name: " + v + " (N=TEXT)";
    else
      o->names.push_back(name);
  } else if (arg == "--field-order") {
    // The codes are 0 progressive, 1 top field first and 2 bottom field first. CheckCombination
    // takes a value of 0 or more as a sign that the option was given, so a new code must not be
    // negative.
    if (!args->Value(&v)) *error = "--field-order needs tff, bff or progressive";
    else if (v == "progressive") o->fieldOrder = 0;
    else if (v == "tff" || v == "top") o->fieldOrder = 1;
    else if (v == "bff" || v == "bottom") o->fieldOrder = 2;
    else *error = "bad --field-order: " + v + " (tff or top, bff or bottom, progressive)";
  } else if (arg == "--aspect") {
    if (!args->Value(&v) || !ParseAspect(v, &o->aspectX, &o->aspectY))
      *error = "bad --aspect: " + v + " (W:H, such as 16:9)";
    else
      o->aspectGiven = true;
  } else if (arg == "--framemd5" || arg == "--framesha256") {
    // Both options share one file name and one kind, so only one checksum file can be asked for
    // and the later option replaces the earlier.
    if (!args->Value(&v) || v.empty()) {
      *error = arg + " needs the checksum file's name";
    } else {
      o->frameHashes = v;
      o->frameHashKind = arg == "--framemd5" ? ORVELLA_HASH_MD5 : ORVELLA_HASH_SHA256;
    }
  } else if (arg == "--log") {
    if (!args->Value(&v) || v.empty()) *error = "--log needs the capture log's name";
    else o->captureLog = v;
  } else if (arg == "--timecode") {
    // Only an empty text is refused here; the timecode itself is stored without being parsed.
    if (!args->Value(&v) || v.empty()) *error = "--timecode needs HH:MM:SS:FF or HH:MM:SS;FF";
    else o->timecode = v;
  } else {
    return false;
  }
  return true;
}

// The audio streams, the length, and the inputs.
bool ParseSourceOption(const std::string& arg, Arguments* args, Options* o, std::string* error) {
  std::string v;
  if (arg == "--audio-codec") {
    AudioOption audio;
    // Compressed and PCM streams go into the same list, so their order on the command line sets
    // the stream numbers and which --audio-input each one gets.
    if (!args->Value(&v) || !ParseAudioCodec(v, &audio)) *error = "bad --audio-codec: " + v;
    else o->audio.push_back(audio);
  } else if (arg == "--audio" || arg == "--audio-ext") {
    AudioOption audio;
    if (!args->Value(&v) || !ParseAudio(v, arg == "--audio-ext", &audio))
      *error = "bad " + arg + ": " + v + " (" + AudioFormHelp(v, arg == "--audio-ext") + ")";
    else
      o->audio.push_back(audio);
  } else if (arg == "-n" || arg == "--frames") {
    unsigned long long n;
    if (!args->Value(&v) || !ParseUnsigned(v.c_str(), 0xFFFFFFFFu, &n))
      *error = "bad --frames: " + v;
    else if (n == 0)
      *error = "--frames 0 captures nothing: give 1 or more";
    else
      o->frames = static_cast<int64_t>(n);
  } else if (arg == "-d" || arg == "--duration") {
    // A duration of 0 gets through here and is caught later by CheckCombination, where the frame
    // rate is known and the duration can be turned into frames.
    if (!args->Value(&v) || !ParseSeconds(v, &o->duration) || o->duration > 1e7)
      *error = "bad --duration: " + v + " (seconds, such as 10 or 2.5)";
  } else if (arg == "-i" || arg == "--input") {
    if (!args->Value(&o->input)) *error = "--input needs a file or -";
  } else if (arg == "--audio-input") {
    // Inputs are matched to streams by position and not by the option they follow, so they may be
    // given before or after the --audio options.
    if (!args->Value(&v)) *error = "--audio-input needs a file";
    else o->audioInputs.push_back(v);
  } else {
    return false;
  }
  return true;
}

// The options that each read well but do not go together.
std::string CheckCombination(const Options& o) {
  // Needs the complete options, so it runs after the last argument. The first problem found is the
  // one reported.
  if (o.output.empty()) return "no output file";
  if (o.type == Orvella::DV && o.input.empty())
    return "DV frames cannot be generated: give them with --input";
  std::string error = CheckCoded(o);
  if (!error.empty()) return error;
  // The k-th audio stream reads the k-th input, so a coded stream past the end of the input list
  // has no data. G.711 is not in the test because it can be written as silence.
  for (size_t k = 0; k < o.audio.size(); ++k) {
    AudioCodec c = o.audio[k].codec;
    if ((c == AudioCodec::kMp3 || c == AudioCodec::kMp3Vbr || c == AudioCodec::kAc3) &&
        k >= o.audioInputs.size())
      return "audio stream " + std::to_string(k + HasVideo(o)) +
             ": MP3 and AC-3 are not generated: give the stream with --audio-input";
  }
  // Counts the inputs named "-", each comparison adding 0 or 1. Two readers of one standard input
  // would each take part of the other's bytes.
  unsigned fromStdin = o.input == "-";
  for (const std::string& name : o.audioInputs) fromStdin += name == "-";
  if (fromStdin > 1) return "only one input can be standard input (-)";
  for (const auto& name : o.names) {
    // The video, when there is one, is stream 0 and the audio follows. With video and two audio
    // streams the valid numbers are 0 to 2, so 3 is refused.
    if (name.first >= o.audio.size() + HasVideo(o))
      return "--stream-name " + std::to_string(name.first) + ": there is no stream " +
             std::to_string(name.first);
  }
  if ((o.fieldOrder >= 0 || o.aspectGiven) && !HasVideo(o))
    return "--field-order and --aspect describe video: -t none has none";
  // Fewer inputs than streams are accepted; only a surplus input has no stream to feed.
  if (o.audioInputs.size() > o.audio.size()) return "more --audio-input files than audio streams";
  if (!HasVideo(o) && !o.input.empty()) return "--input needs a video type";
  if (o.frames >= 0 && o.duration >= 0) return "give --frames or --duration, not both";
  if (!HasVideo(o) && o.audio.empty())
    return "-t none leaves no stream to write: give at least one --audio or --audio-ext";
  // A short duration can round to nothing: 0.01 s at 30000/1001 is 0.2997 frames, so 0. A result
  // of -1 means no length was set and passes.
  if (RequestedFrames(o) == 0)
    return std::string("--duration rounds to no frame at all: a frame lasts ") +
           (o.ntsc ? "1001/30000" : "1/25") + " s";
  // The library sizes a frame as a 32-bit product of bits, width and height.
  if (FrameBytes(o) * 8 > 0xFFFFFFFFu)
    return "frames of " + std::to_string(o.width) + "x" + std::to_string(o.height) +
           " would be " + std::to_string(FrameBytes(o)) + " bytes; a frame holds at most 536870911";
  // The size of a chunk can depend on the video frame rate, so this check must wait until --ntsc
  // or --pal has been read.
  for (size_t k = 0; k < o.audio.size(); ++k) {
    error = CheckAudio(o.audio[k], o.ntsc);
    if (!error.empty()) return "audio stream " + std::to_string(k + HasVideo(o)) + ": " + error;
  }
  return "";
}

}  // namespace

const char* UsageText() { return kUsage; }

// Writes into *o as it goes, so after an error the options are partly filled and not fit for use.
// Fields that no option sets keep what the caller put there. *error is empty for every result
// except kError.
Parsed ParseOptions(int argc, char** argv, Options* o, std::string* error) {
  error->clear();
  Arguments args(argc, argv);
  std::string arg;
  while (args.NextOption(&arg)) {
    // Help and version return at once: options after them are not looked at, and the missing
    // output file is not reported, but a bad option before them still ends the parse first.
    if (arg == "-h" || arg == "--help") return Parsed::kHelp;
    if (arg == "--version") return Parsed::kVersion;
    // The short circuit stops at the first parser that knows the name. A parser must return true
    // even for a bad value, with the message set, or the name would go on to be reported as
    // unknown. A lone "-" is too short to count as an option and is taken as the output name.
    if (ParseSwitch(arg, o) || ParseVideoOption(arg, &args, o, error) ||
        ParseDescriptionOption(arg, &args, o, error) || ParseSourceOption(arg, &args, o, error)) {
      if (!error->empty()) return Parsed::kError;
    } else if (arg.size() > 1 && arg[0] == '-') {
      *error = "unknown option: " + arg;
      return Parsed::kError;
    } else if (o->output.empty()) {
      o->output = arg;
    } else {
      *error = "more than one output file: " + arg;
      return Parsed::kError;
    }
  }
  *error = CheckCombination(*o);
  return error->empty() ? Parsed::kRun : Parsed::kError;
}

// Rows are whole groups of 48 pixels in 128 bytes, with the width rounded up. For 1920 that is 40
// groups and 5120 bytes; for 1280 it is 26.67, so 27 groups and 3456 bytes.
uint64_t V210Stride(unsigned width) { return (uint64_t(width) + 47) / 48 * 128; }

// Bytes of one sample frame. Extensible streams round each sample up to whole bytes, so 6 channels
// of 20 bits take 6 * 3 = 18. Plain streams add up the bits of all channels first, so 2 channels
// of 12 bits take 3.
uint64_t BlockBytes(const AudioOption& a) {
  if (a.extensible) return uint64_t(a.channels) * ((a.bits + 7) / 8);
  return uint64_t(a.channels) * a.bits / 8;
}

// The plain case divides by 8 last, after multiplying by the rate. The largest product, 2097120
// bits * 4294967295 Hz, is about 9e15 and fits in 64 bits.
uint64_t BytesPerSecond(const AudioOption& a) {
  if (a.extensible) return BlockBytes(a) * a.rate;
  return uint64_t(a.channels) * a.bits * a.rate / 8;
}

uint64_t LargestChunkFrames(const AudioOption& a, bool ntsc) {
  // The chunks of a stream start at whole sample frames rounded down from
  // the exact times, so none is longer than the period rounded up.
  uint64_t numerator = uint64_t(a.rate) * (a.chunkRate ? 1000 : RateDenominator(ntsc));
  // Adding denominator - 1 rounds the division up. For 48000 Hz at NTSC, 48048000 / 30000 is
  // 1601.6, so 1602; with a chunk rate of 25000, 48000000 / 25000 is exactly 1920.
  uint64_t denominator = a.chunkRate ? a.chunkRate : RateNumerator(ntsc);
  return (numerator + denominator - 1) / denominator;
}

uint64_t FrameBytes(const Options& o) {
  // Bits per pixel, indexed by the numeric value of the library's media type, so the entries must
  // follow that enumeration's order and a new raw type needs a new entry.
  static const unsigned kBits[] = {0, 24, 16, 24, 32, 16, 12};
  // The coded kinds are tested before the type, because ParseType stores NoVideo for them and the
  // type test would answer 0 for NV12 and v210 as well. Compressed kinds do return 0, as their
  // frames have no fixed size.
  if (o.coded == Coded::kNv12) return uint64_t(o.width) * o.height * 3 / 2;
  if (o.coded == Coded::kV210) return V210Stride(o.width) * o.height;
  if (o.coded != Coded::kNone) return 0;
  if (o.type == Orvella::NoVideo) return 0;
  if (o.type == Orvella::DV) return o.ntsc ? 120000u : 144000u;
  // The cast makes the whole product 64 bits wide; 65535 x 65535 at 32 bits would overflow 32 bits
  // long before CheckCombination could refuse it. YUY2 at 640x480 gives 16 * 640 * 480 / 8 =
  // 614400.
  return static_cast<uint64_t>(kBits[o.type]) * o.width * o.height / 8;
}

// A frame count wins over a duration, and without either a generated pattern runs for 10 seconds.
// With an input and no length the result is -1, so callers must test for a negative number before
// using it as a count.
int64_t RequestedFrames(const Options& o) {
  if (o.frames >= 0) return o.frames;
  double seconds = o.duration >= 0 ? o.duration : (o.input.empty() ? 10.0 : -1.0);
  if (seconds < 0) return -1;
  // Rounds to the nearest frame, halves upward: 2.5 s is 74.93 frames at NTSC, so 75, and 62.5 at
  // PAL, so 63. The default 10 seconds give 300 and 250.
  return llround(seconds * RateNumerator(o.ntsc) / RateDenominator(o.ntsc));
}

}  // namespace avicapture
