"""Frame checksums written while capturing from Python: the file equals
ffmpeg's framemd5 (or SHA-256 framehash) of the capture read back by stream
copy, dropped frames included, but for the software line."""

from __future__ import annotations

import subprocess
from pathlib import Path

import pytest

import orvella
from conftest import tool


def ffmpeg_lines(path: Path, *fmt: str) -> list:
    out = subprocess.run([tool("ffmpeg"), "-nostdin", "-v", "error", "-i", str(path), "-map", "0",
                          "-c", "copy", "-f", *fmt, "-"], check=True, capture_output=True).stdout
    return [l for l in out.decode().splitlines() if not l.startswith("#software")]


@pytest.mark.parametrize("hash_name,fmt", [("md5", ("framemd5",)),
                                           ("sha256", ("framehash", "-hash", "sha256"))])
def test_checksums_equal_ffmpegs(tmp_path: Path, hash_name: str, fmt: tuple) -> None:
    avi, sums = tmp_path / "c.avi", tmp_path / "c.sums"
    with orvella.Writer(avi, video=orvella.Video.nv12(64, 48),
                        audio=[orvella.PCM(2, 48000, 16), orvella.PCM(1, 8000, 8)],
                        framemd5=sums, frame_hash=hash_name) as w:
        for i in range(20):
            if i in (5, 6):
                w.write_dropped(0, 1)
            else:
                w.write(0, bytes([i]) * 4608)
            w.write(1, bytes([i, 1]) * 2 * 1601)
            w.write(2, bytes([i]) * 267)
    mine = [l for l in sums.read_text().splitlines() if not l.startswith("#software")]
    assert mine == ffmpeg_lines(avi, *fmt)
    assert sum(1 for l in mine if not l.startswith("#")) > 60


def test_unknown_hash_is_refused(tmp_path: Path) -> None:
    with pytest.raises(ValueError):
        orvella.Writer(tmp_path / "x.avi", video=orvella.Video.nv12(64, 48),
                       framemd5=tmp_path / "x.md5", frame_hash="crc")
