// Drives the shipped library (liborvella.so / orvella.dll) through its
// public header only: one short AVI 1.0 capture, closed, and its length
// checked against the RIFF size.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "orvella.h"

// Writes ten video and audio chunks to the path in argv[1], closes the writer, then reopens the
// file with plain stdio to compare its header with its length. Exit status is 2 without a path, 1
// on failure and 0 on success.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  Orvella::Param* param = CreateParam(Orvella::YUY2, true, 64, 48, false);
  IOrvella* writer = CreateOrvella();
  if (!param || !writer || !param->SetAudioParam(2, 48000, 16, 0)) return 1;
  if (!writer->Open(argv[1], *param)) return 1;
  param->Release();
  // YUY2 takes two bytes a pixel, so a frame is 6144 bytes; 6400 audio bytes are 1600 stereo
  // 16-bit sample frames.
  std::vector<unsigned char> frame(64 * 48 * 2, 0x80), audio(6400, 0);
  for (int i = 0; i < 10; ++i) {
    if (writer->Write(&frame[0], static_cast<unsigned>(frame.size()), 0) != 0) return 1;
    if (writer->Write(&audio[0], static_cast<unsigned>(audio.size()), 1) != 0) return 1;
  }
  bool closed = writer->Close();
  writer->Release();
  FILE* f = fopen(argv[1], "rb");
  if (!f) return 1;
  unsigned char head[12];
  size_t got = fread(head, 1, 12, f);
  fseek(f, 0, SEEK_END);
  long length = ftell(f);
  fclose(f);
  // The size is little-endian and leaves out the eight bytes of id and size, hence riff + 8 below.
  unsigned riff = head[4] | head[5] << 8 | head[6] << 16 | (unsigned)head[7] << 24;
  if (!closed || got != 12 || memcmp(head, "RIFF", 4) != 0 || riff + 8 != (unsigned long)length) {
    fprintf(stderr, "bad file: closed=%d riff=%u length=%ld\n", closed, riff, length);
    return 1;
  }
  printf("dll host wrote %ld bytes\n", length);
  return 0;
}
