"""orvellasink as an application drives it, through GStreamer's API: what a
gst-launch-1.0 pipeline cannot show.

  element_host.py jump OUT.avi         a video whose time jumps 10^6 s ahead
  element_host.py reuse FULL.avi OK.avi a write error and EOS, then the same
                                       element writes a second file

Prints what it found; exits 1 on the first broken promise.
"""

import os
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import GLib, Gst  # noqa: E402

Gst.init(None)


def fail(what):
    print(f"FAIL: {what}")
    sys.exit(1)


def messages(pipeline, until, seconds=30):
    """Bus messages until until(message) is true; None after the timeout."""
    bus = pipeline.get_bus()
    deadline = GLib.get_monotonic_time() + seconds * 1000000
    seen = []
    while GLib.get_monotonic_time() < deadline:
        m = bus.timed_pop(100 * Gst.MSECOND)
        if m is None:
            continue
        seen.append(m)
        if until(m):
            return seen
    return None


def text(m):
    if m.type == Gst.MessageType.ERROR:
        return m.parse_error()[0].message
    if m.type == Gst.MessageType.WARNING:
        return m.parse_warning()[0].message
    if m.type == Gst.MessageType.INFO:
        return m.parse_info()[0].message
    return ""


def held_open(path):
    """Whether this process still has path open."""
    real = os.path.realpath(path)
    for fd in os.listdir("/proc/self/fd"):
        try:
            if os.readlink(f"/proc/self/fd/{fd}") == real:
                return True
        except OSError:
            pass
    return False


def jump(out):
    # 25 frames a second: 10 frames, one 10^6 s later, 10 more after it.
    pipeline = Gst.parse_launch(
        "appsrc name=src format=time caps=video/x-raw,format=YUY2,width=64,height=48,"
        "framerate=25/1 ! orvellasink name=sink location=" + out)
    src = pipeline.get_by_name("src")
    pipeline.set_state(Gst.State.PLAYING)
    period = Gst.SECOND // 25
    times = [i * period for i in range(10)] + [10**6 * Gst.SECOND + i * period for i in range(11)]
    for t in times:
        buf = Gst.Buffer.new_wrapped(bytes(64 * 48 * 2))
        buf.pts = t
        buf.duration = period
        src.emit("push-buffer", buf)
    src.emit("end-of-stream")
    seen = messages(pipeline, lambda m: m.type in (Gst.MessageType.EOS, Gst.MessageType.ERROR), 60)
    pipeline.set_state(Gst.State.NULL)
    if seen is None or seen[-1].type != Gst.MessageType.EOS:
        fail(f"jump: no EOS: {[text(m) for m in seen or []]}")
    warned = [text(m) for m in seen if m.type == Gst.MessageType.WARNING]
    if not any("were not recorded as dropped frames" in w for w in warned):
        fail(f"jump: no warning about the jump: {warned}")
    print(f"jump: {warned[0]}")


def reuse(full, ok):
    pipeline = Gst.parse_launch(
        "videotestsrc num-buffers=200 ! video/x-raw,format=YUY2,width=640,height=480,"
        "framerate=25/1 ! orvellasink name=sink location=" + full)
    sink = pipeline.get_by_name("sink")
    pipeline.set_state(Gst.State.PLAYING)
    # The write error, then the source's EOS: the element closes the file
    # on its way out and says so.
    seen = messages(pipeline, lambda m: "after the write error" in text(m)
                    or "Could not complete" in text(m))
    if seen is None:
        fail("reuse: the file was not closed after the write error and EOS")
    if not any("Could not write to" in text(m) for m in seen):
        fail("reuse: no write error")
    if held_open(full):
        fail("reuse: closed, yet still open")
    pipeline.set_state(Gst.State.NULL)
    # The same element for a second file.
    sink.set_property("location", ok)
    pipeline.get_by_name("videotestsrc0").set_property("num-buffers", 10)
    pipeline.set_state(Gst.State.PLAYING)
    seen = messages(pipeline, lambda m: m.type in (Gst.MessageType.EOS, Gst.MessageType.ERROR))
    pipeline.set_state(Gst.State.NULL)
    if seen is None or seen[-1].type != Gst.MessageType.EOS:
        fail(f"reuse: the second file did not reach EOS: {[text(m) for m in seen or []]}")
    for path in (full, ok):
        if held_open(path):
            fail(f"reuse: {path} is still open")
    print("reuse: the first file closed after its write error, the second written")


if __name__ == "__main__":
    {"jump": jump, "reuse": reuse}[sys.argv[1]](*sys.argv[2:])
