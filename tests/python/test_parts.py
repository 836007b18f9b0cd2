"""Recordings in parts and pre-roll from Python: Writer(split=...) gives
parts that ffprobe counts to the frames and samples written, each from a
key frame; Writer(preroll=...) with trigger() starts the file the pre-roll
before the trigger, audio with it."""

from __future__ import annotations

from pathlib import Path

import pytest

import orvella
from conftest import packet_flags, run, tool

FRAME = 64 * 48 * 2
SAMPLES = 1920  # one frame of 48 kHz at 25 frames a second


def _write(w: orvella.Writer, frames: int, key_every: int = 1, trigger_at: int = -1) -> None:
    for i in range(frames):
        if i == trigger_at:
            w.trigger()
        w.write(0, bytes([i % 256]) * 2000, keyframe=i % key_every == 0)
        w.write(1, bytes([i % 7]) * (SAMPLES * 4))


# A fourcc no reader decodes: the chunks stay opaque bytes to ffprobe.
VIDEO = orvella.Video(fourcc="ORVT", width=320, height=240, rate=(25, 1))


def _counts(path: Path):
    """Video frames and audio sample frames as ffprobe counts the packets."""
    out = run(tool("ffprobe"), "-v", "error", "-show_entries", "packet=stream_index,size",
              "-of", "csv=p=0", str(path)).stdout.decode().split()
    frames = sum(1 for line in out if line.startswith("0,"))
    audio = sum(int(line.split(",")[1]) for line in out if line.startswith("1,"))
    return frames, audio // 4


@pytest.mark.parametrize("split,key_every,frames_per_part", [
    (orvella.Split(max_seconds=1.0), 5, 25),
    (orvella.Split(max_seconds=1.5), 10, 40),   # the first key frame past 37.5
])
def test_split_parts_add_up(tmp_path: Path, split: orvella.Split, key_every: int,
                            frames_per_part: int) -> None:
    video = VIDEO
    with orvella.Writer(str(tmp_path / "cap-%02d.avi"), video=video,
                        audio=orvella.PCM(2, 48000, 16), split=split) as w:
        _write(w, 120, key_every)
        parts = w.parts
    assert [p.first_frame for p in parts] == list(range(0, 120, frames_per_part))
    frames = samples = 0
    for p in parts:
        f, s = _counts(Path(p.name))
        frames, samples = frames + f, samples + s
        assert packet_flags(Path(p.name))[0]
        assert s == f * SAMPLES
    assert (frames, samples) == (120, 120 * SAMPLES)


def test_split_needs_a_number_in_the_path(tmp_path: Path) -> None:
    with pytest.raises(orvella.InvalidArgumentError, match="%d"):
        orvella.Writer(str(tmp_path / "cap.avi"), video=VIDEO,
                       split=orvella.Split(max_bytes=1 << 20))


def test_preroll_starts_before_the_trigger(tmp_path: Path) -> None:
    path = tmp_path / "pre.avi"
    video = VIDEO
    with orvella.Writer(str(path), video=video, audio=orvella.PCM(2, 48000, 16),
                        preroll=orvella.Preroll(2.0)) as w:
        _write(w, 60, 10)
        assert not path.exists()
        w.trigger()
        with pytest.raises(orvella.StateError):
            w.trigger()
        _write(w, 20, 10)
    # 60 frames kept, key frames every 10: 2 s back from frame 60 is 10.
    assert _counts(path) == (70, 70 * SAMPLES)
    assert packet_flags(path)[0]
