#!/usr/bin/env python3
"""orvellasink driven from an application: buffers with the timestamps a
jittery live source gives, pushed by appsrc, and the file checked the moment
the pipeline's EOS reaches the bus, before the pipeline is torn down.
Usage: sink_bus.py WORKDIR (GST_PLUGIN_PATH names the plugin). Exit 0 when
every case holds, 1 with the failures printed, 77 without GStreamer's
Python bindings."""

import json
import os
import struct
import subprocess
import sys

try:
    import gi
    gi.require_version("Gst", "1.0")
    from gi.repository import Gst
except (ImportError, ValueError) as e:
    print(f"SKIP: no GStreamer Python bindings ({e})")
    sys.exit(77)

W, H, RATE = 64, 48, 25
PERIOD = Gst.SECOND // RATE
FRAME = W * H * 2  # YUY2
failures = []


def fail(text):
    print("FAIL:", text)
    failures.append(text)


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_frames:packet=pts,size", "-of", "json", path],
                         capture_output=True, text=True)
    return json.loads(out.stdout or "{}")


def run(path, frames):
    """Pushes (index, time offset in ns) frames, sends EOS, and returns what
    the file holds when the EOS message comes, and the bus's errors."""
    pipeline = Gst.parse_launch(
        f"appsrc name=src format=time caps=video/x-raw,format=YUY2,width={W},height={H},"
        f"framerate={RATE}/1 ! orvellasink location={path}")
    src = pipeline.get_by_name("src")
    pipeline.set_state(Gst.State.PLAYING)
    for index, jitter in frames:
        buf = Gst.Buffer.new_wrapped(bytes([index & 0xFF]) * FRAME)
        buf.pts = buf.dts = index * PERIOD + jitter
        buf.duration = PERIOD
        if src.emit("push-buffer", buf) != Gst.FlowReturn.OK:
            fail(f"{path}: push of frame {index} refused")
    src.emit("end-of-stream")
    bus = pipeline.get_bus()
    msg = bus.timed_pop_filtered(20 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
    # The pipeline is still PLAYING: the file is as EOS left it.
    with open(path, "rb") as f:
        data = f.read()
    at_eos = probe(path)
    error = None
    if msg is None:
        error = "no EOS within 20 s"
    elif msg.type == Gst.MessageType.ERROR:
        error = msg.parse_error()[0].message
    pipeline.set_state(Gst.State.NULL)
    return data, at_eos, error


def check(name, frames, missing):
    assert sorted(set(range(frames[-1][0] + 1)) - {k for k, _ in frames}) == missing
    path = f"{name}.avi"
    data, at_eos, error = run(path, frames)
    if error:
        fail(f"{name}: {error}")
        return
    # Closed: the RIFF size covers the file, the header counts every frame.
    riff = struct.unpack_from("<I", data, 4)[0] if len(data) >= 8 else 0
    if data[:4] != b"RIFF" or riff + 8 != len(data):
        fail(f"{name}: at EOS the file ({len(data)} bytes) is not closed (RIFF size {riff})")
    total = frames[-1][0] + 1
    stream = (at_eos.get("streams") or [{}])[0]
    if stream.get("nb_frames") != str(total):
        fail(f"{name}: at EOS the header counts {stream.get('nb_frames')} of {total} frames")
    # ffprobe passes over the empty chunks: the frames read are placed by
    # their times, a frame period each.
    placed = [int(p["pts"]) for p in at_eos.get("packets", []) if int(p["size"]) > 0]
    sent = [k for k, _ in frames]
    if placed != sent:
        fail(f"{name}: frames read at {placed}, sent at {sent} (missed: {missing})")


Gst.init(None)
os.chdir(sys.argv[1])
# Exact times: no frame missed.
check("exact", [(k, 0) for k in range(30)], [])
# Live jitter: frames up to 0.7 period late or 0.2 early are on time;
# three frames that never came (10, 20 and 21) each leave an empty chunk,
# whatever the jitter of the frame after them.
cycle = [0, 24, -8, 28, 12]
jittered = [(k, cycle[k % 5] * Gst.MSECOND) for k in range(30) if k not in (10, 20, 21)]
check("jitter", jittered, [10, 20, 21])
sys.exit(1 if failures else 0)
