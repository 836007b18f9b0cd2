/* A Video for Windows host: opens each file with the AVIFile API and
 * prints, for its video stream, what such a host sees: the frame count,
 * the key frames AVIStreamFindSample lists, the key frame before a frame,
 * and the size AVIStreamRead gives that frame (a seek).
 *
 * Usage: avifile_host FRAME FILE...
 * One line per file:
 *   FILE frames=N keys=K prevkey=P size=S
 * or FILE error=HRESULT when the file does not open. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>
#include <vfw.h>

int main(int argc, char** argv) {
  int i;
  LONG frame;
  if (argc < 3) return 2;
  frame = atol(argv[1]);
  AVIFileInit();
  for (i = 2; i < argc; ++i) {
    PAVISTREAM stream = NULL;
    HRESULT hr = AVIStreamOpenFromFileA(&stream, argv[i], streamtypeVIDEO, 0, OF_READ, NULL);
    if (FAILED(hr)) {
      printf("%s error=0x%08lx\n", argv[i], (unsigned long)hr);
      continue;
    }
    {
      LONG start = AVIStreamStart(stream), length = AVIStreamLength(stream);
      LONG keys = 0, at = start, prev, size = -1;
      /* Each key frame from the first on. */
      for (;;) {
        LONG key = AVIStreamFindSample(stream, at, FIND_KEY | FIND_NEXT);
        if (key < 0 || key >= start + length) break;
        ++keys;
        at = key + 1;
      }
      prev = AVIStreamFindSample(stream, frame, FIND_KEY | FIND_PREV);
      if (FAILED(AVIStreamRead(stream, frame, 1, NULL, 0, &size, NULL))) size = -1;
      printf("%s frames=%ld keys=%ld prevkey=%ld size=%ld\n", argv[i], (long)length, (long)keys,
             (long)prev, (long)size);
    }
    AVIStreamRelease(stream);
  }
  AVIFileExit();
  fflush(stdout);
  return 0;
}
