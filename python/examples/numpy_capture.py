"""Three seconds of NumPy frames (NV12, 640x480 at 30000/1001) and a stereo
tone, as a camera and a sound card would deliver them."""

import sys

import numpy as np

import orvella

width, height, rate = 640, 480, (30000, 1001)
path = sys.argv[1] if len(sys.argv) > 1 else "numpy.avi"

with orvella.Writer(path,
                    video=orvella.Video.nv12(width, height, rate),
                    audio=[orvella.PCM(channels=2, rate=48000, bits=16)]) as w:
    frame = np.empty((height * 3 // 2, width), dtype=np.uint8)
    frame[height:] = 128                       # grey chroma
    x = np.arange(width, dtype=np.uint8)
    samples = 0
    for n in range(90):
        frame[:height] = x + n                 # a moving ramp of luma
        w.write(0, frame)                      # the array's memory, not a copy
        # The audio that belongs to frames 0..n, in whole samples.
        upto = (n + 1) * 48000 * rate[1] // rate[0]
        t = np.arange(samples, upto) / 48000
        tone = (np.sin(2 * np.pi * 440 * t) * 8000).astype("<i2")
        w.write(1, np.repeat(tone, 2))         # interleaved left/right
        samples = upto
print(f"wrote {path}")
