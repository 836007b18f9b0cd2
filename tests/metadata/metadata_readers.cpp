// Writes files with metadata through the shipped library's C interface for
// check_metadata_readers.sh: metadata_readers OUTDIR. Each file's name says
// what it holds; the script knows what to expect of each.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "orvella_c.h"

namespace {

// Callers chain these with &&, so the first failure stops the chain and the message printed still
// belongs to the call that failed. Pass a null d where no description is involved.
bool Ok(int rc, const orvella_desc* d, const char* what) {
  if (rc == ORVELLA_OK) return true;
  fprintf(stderr, "%s: %s (%s)\n", what, orvella_errstr(rc), d ? orvella_desc_message(d) : "");
  return false;
}

// frames video frames of frameBytes each, every one followed by its audio.
bool Write(const std::string& path, orvella_desc* d, bool video, uint32_t frameBytes,
           uint32_t audioBytes, int frames) {
  orvella_writer* w = 0;
  if (!Ok(orvella_writer_create(&w), 0, "writer") || !Ok(orvella_open(w, path.c_str(), d), 0, path.c_str()))
    return false;
  // In YUY2 and UYVY, 0x80 in every byte is a mid-grey picture.
  std::vector<unsigned char> frame(frameBytes, 0x80), audio(audioBytes, 0x80);
  int rc = ORVELLA_OK;
  for (int i = 0; rc == ORVELLA_OK && i < frames; ++i) {
    if (video) rc = orvella_write(w, 0, frame.data(), frameBytes, 0);
    // Without video the audio is stream 0, with video stream 1. An audioBytes of 0 skips the call,
    // for files that have no audio stream.
    if (rc == ORVELLA_OK && audioBytes) rc = orvella_write(w, video ? 1 : 0, audio.data(), audioBytes, 0);
  }
  bool ok = rc == ORVELLA_OK;
  if (!ok) fprintf(stderr, "%s: write: %s (%s)\n", path.c_str(), orvella_errstr(rc), orvella_writer_message(w));
  // Close stands before "&& ok" so that it runs even after a failed write, and a good close cannot
  // hide that failure.
  ok = Ok(orvella_close(w), 0, "close") && ok;
  orvella_writer_release(w);
  // The description is used up here, so main creates a new one for each file.
  orvella_desc_release(d);
  return ok;
}

}  // namespace

// Returns 2 for a wrong argument count and 1 at the first failure, which leaves the remaining
// files unwritten.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string out = std::string(argv[1]) + "/";
  orvella_desc* d = 0;

  // AVI 1.0, NTSC, top field first, 16:9, every kind of tag.
  if (!Ok(orvella_desc_create(&d, 0), 0, "desc")) return 1;
  // The title's literal is split after \x9C because the "be" that follows would be read as more
  // hex digits. ICRD with a null text takes the current date.
  bool ok = Ok(orvella_desc_set_video_type(d, ORVELLA_TYPE_YUY2, 1, 720, 480), d, "video") &&
            Ok(orvella_desc_add_pcm(d, 2, 48000, 16, 0), d, "pcm") &&
            Ok(orvella_desc_add_info(d, "INAM", "Band 17, \xC3\x9C" "berspielung"), d, "INAM") &&
            Ok(orvella_desc_add_info(d, "ICMT", "first comment"), d, "ICMT") &&
            Ok(orvella_desc_add_info(d, "IARL", "Archiv Nord"), d, "IARL") &&
            Ok(orvella_desc_add_info(d, "ISFT", "orvella"), d, "ISFT") &&
            Ok(orvella_desc_add_info(d, "ICRD", 0), d, "ICRD") &&
            Ok(orvella_desc_add_info(d, "IXYZ", "custom"), d, "IXYZ") &&
            Ok(orvella_desc_add_info(d, "ICMT", "second comment"), d, "ICMT again") &&
            Ok(orvella_desc_set_stream_name(d, 0, "Kamera 1"), d, "name 0") &&
            Ok(orvella_desc_set_stream_name(d, 1, "Ton links"), d, "name 1") &&
            Ok(orvella_desc_set_video_properties(d, ORVELLA_FIELDS_TOP_FIRST, 16, 9), d, "vprp");
  // 48000 * 1001 / 30000 is 1601.6, cut to 1601 before the multiplication by 4, so each chunk
  // holds whole stereo sample frames: 6404 bytes.
  if (!ok || !Write(out + "avi1_ntsc_tff_16x9.avi", d, true, 720 * 480 * 2, 48000 * 1001 / 30000 * 4, 15))
    return 1;

  // OpenDML, PAL, bottom field first, 4:3 given as 768:576.
  if (!Ok(orvella_desc_create(&d, 1), 0, "desc")) return 1;
  // The first name is given while the audio is the only stream and so number 0. Once the video is
  // set, 0 means the video, and the second name goes there.
  ok = Ok(orvella_desc_add_pcm(d, 1, 32000, 16, 0), d, "pcm") &&
       Ok(orvella_desc_set_stream_name(d, 0, "Kommentar"), d, "name before video") &&
       Ok(orvella_desc_set_video_type(d, ORVELLA_TYPE_UYVY, 0, 720, 576), d, "video") &&
       Ok(orvella_desc_set_stream_name(d, 0, "Bild"), d, "name 0") &&
       Ok(orvella_desc_add_info(d, "INAM", "PAL tape"), d, "INAM") &&
       Ok(orvella_desc_set_video_properties(d, ORVELLA_FIELDS_BOTTOM_FIRST, 768, 576), d, "vprp");
  // A 25th of a second of 16-bit mono: 1280 samples, 2560 bytes.
  if (!ok || !Write(out + "odml_pal_bff_4x3.avi", d, true, 720 * 576 * 2, 32000 * 2 / 25, 15))
    return 1;

  // Progressive, square pixels.
  if (!Ok(orvella_desc_create(&d, 1), 0, "desc")) return 1;
  // 0, 0 asks for square pixels, so the aspect is the frame's own ratio, 640:480 or 4:3.
  ok = Ok(orvella_desc_set_video_type(d, ORVELLA_TYPE_YUY2, 0, 640, 480), d, "video") &&
       Ok(orvella_desc_set_video_properties(d, ORVELLA_FIELDS_PROGRESSIVE, 0, 0), d, "vprp");
  if (!ok || !Write(out + "odml_progressive_square.avi", d, true, 640 * 480 * 2, 0, 15)) return 1;

  // Audio only: stream 0 is the first audio stream.
  if (!Ok(orvella_desc_create(&d, 0), 0, "desc")) return 1;
  ok = Ok(orvella_desc_add_pcm(d, 2, 44100, 16, 0), d, "pcm") &&
       Ok(orvella_desc_set_stream_name(d, 0, "Mitschnitt"), d, "name 0") &&
       Ok(orvella_desc_add_info(d, "INAM", "Audio only"), d, "INAM");
  // With video false the frame size is unused; each of the 15 chunks holds 7056 bytes, 1764 stereo
  // sample frames.
  if (!ok || !Write(out + "avi1_audio_only.avi", d, false, 0, 44100 * 4 / 25, 15)) return 1;
  return 0;
}
