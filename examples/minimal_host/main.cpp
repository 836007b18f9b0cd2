// The smallest useful host of the Orvella library: one second of grey
// YUY2 video with silent stereo audio, written to the file named on the
// command line, with every result code of Write handled.
#include <stdio.h>

#include <vector>

#include "orvella.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: minimal_host OUTPUT.avi\n");
    return 2;
  }
  // 320x240 YUY2 at 30000/1001 frames per second, OpenDML; stream 1 is
  // 48 kHz 16-bit stereo PCM, one chunk per frame.
  Orvella::Param* param = CreateParam(Orvella::YUY2, true, 320, 240, true);
  if (!param || !param->SetAudioParam(2, 48000, 16, 0)) return 1;
  IOrvella* writer = CreateOrvella();
  if (!writer) return 1;
  bool opened = writer->Open(argv[1], *param);
  param->Release();  // the writer keeps what it needs
  if (!opened) {
    fprintf(stderr, "cannot create %s\n", argv[1]);
    writer->Release();
    return 1;
  }

  std::vector<unsigned char> frame(320 * 240 * 2);
  for (size_t i = 0; i < frame.size(); i += 2) {
    frame[i] = 0x80;      // Y
    frame[i + 1] = 0x80;  // U or V
  }
  std::vector<unsigned char> audio(1602 * 4, 0);
  bool ok = true;
  unsigned long samples = 0;  // audio sample frames written so far
  for (unsigned i = 0; i < 30 && ok; ++i) {
    // 48000 * 1001 / 30000 = 1601.6 sample frames a frame: 1601 or 1602.
    unsigned long due = (i + 1) * 48000ul * 1001 / 30000;
    unsigned audioBytes = static_cast<unsigned>((due - samples) * 4);
    samples = due;
    unsigned codes[2] = {writer->Write(&frame[0], static_cast<unsigned>(frame.size()), 0),
                         writer->Write(&audio[0], audioBytes, 1)};
    for (int s = 0; s < 2; ++s) {
      switch (codes[s]) {
        case ORVELLA_WRITTEN:
          break;
        case ORVELLA_DISK_FULL:   // written; stop while the indexes still fit
        case ORVELLA_FS_LIMIT:    // written; this volume takes no bigger file
        case ORVELLA_AVI1_LIMIT:  // written; an AVI 1.0 file ends here
          fprintf(stderr, "frame %u: limit %u reached, stopping\n", i, codes[s]);
          ok = false;
          break;
        default:  // not written: 1 write failed, 5 no segment, 6 bad call, 7 not open
          fprintf(stderr, "frame %u: sample not written (code %u)\n", i, codes[s]);
          ok = false;
          break;
      }
    }
  }
  bool closed = writer->Close();  // writes every header and index
  writer->Release();
  if (!closed) fprintf(stderr, "close failed: %s lacks its headers\n", argv[1]);
  if (ok && closed) printf("wrote %s\n", argv[1]);
  return ok && closed ? 0 : 1;
}
