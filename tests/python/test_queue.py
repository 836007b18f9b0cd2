"""Writer(..., queue=...): the file's work on a thread of the writer, the
same bytes as without a queue; bad queue arguments refused."""

from __future__ import annotations

from pathlib import Path

import pytest

import orvella

W, H = 64, 48


def _capture(path: Path, **queue) -> bytes:
    video = orvella.Video.of_type(orvella.VideoType.UYVY, W, H, ntsc=False)
    with orvella.Writer(path, video=video, audio=orvella.PCM(2, 48000, 16), **queue) as w:
        for i in range(50):
            w.write(0, bytes([i]) * (W * H * 2))
            if i % 9 == 4:
                w.write_dropped(0, 2)
            w.write(1, bytes([255 - i]) * 7680)
    return path.read_bytes()


def test_queued_writes_the_same_bytes(tmp_path: Path) -> None:
    direct = _capture(tmp_path / "direct.avi")
    assert _capture(tmp_path / "queued.avi", queue=64 * 1024) == direct
    assert _capture(tmp_path / "drop.avi", queue=1 << 24, queue_policy="drop") == direct


def test_bad_queue_arguments(tmp_path: Path) -> None:
    video = orvella.Video.of_type(orvella.VideoType.UYVY, W, H, ntsc=False)
    with pytest.raises(orvella.InvalidArgumentError):
        orvella.Writer(tmp_path / "a.avi", video=video, queue=100)
    with pytest.raises(ValueError):
        orvella.Writer(tmp_path / "b.avi", video=video, queue=1 << 20, queue_policy="later")
    assert orvella.is_warning(orvella.QueueFullWarning.status)
