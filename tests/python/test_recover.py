"""orvella.recover on a capture whose process was killed for real."""

from __future__ import annotations

import hashlib
import os
import signal
import subprocess
import sys
from pathlib import Path

import pytest

import orvella
from conftest import ROOT, decoded_md5, probe

CHILD = r"""
import sys
import orvella
kind, frames, path, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
video = {"nv12": orvella.Video.nv12(64, 48),
         "mjpeg": orvella.Video.mjpeg(64, 48),
         "ffv1": orvella.Video("FFV1", 64, 48, 24, codec_data=bytes(range(42)))}[kind]
w = orvella.Writer(path, video=video, audio=[orvella.PCM(2, 48000, 16)])
for i in range(frames):
    # Raw frames fill the picture; compressed ones vary in size.
    w.write(0, bytes([i]) * (4608 if kind == "nv12" else 1000 + 37 * i))
    w.write(1, bytes([i, 0]) * 2 * 1601)
if mode == "close":
    w.close()
    sys.exit(0)
print("written", flush=True)
sys.stdin.read()
"""
FRAMES = 15


def _capture(path: Path, kind: str, mode: str) -> None:
    """Runs a capture process that closes its file, or is killed (SIGKILL)
    once every chunk was acknowledged."""
    env = dict(os.environ, PYTHONPATH=str(ROOT / "python"))
    child = subprocess.Popen([sys.executable, "-c", CHILD, kind, str(FRAMES), str(path), mode],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    try:
        if mode == "kill":
            assert child.stdout.readline() == b"written\n"
            child.send_signal(signal.SIGKILL)
    finally:
        child.wait()
    assert child.returncode == (-signal.SIGKILL if mode == "kill" else 0)


def test_recover_keeps_every_acknowledged_chunk(tmp_path: Path) -> None:
    killed = tmp_path / "killed.avi"
    _capture(killed, "nv12", "kill")
    before = killed.read_bytes()
    check = orvella.recover(killed, check_only=True)
    assert killed.read_bytes() == before
    assert check.ok and check.check_only and check.opendml
    assert check.chunks == (FRAMES, FRAMES)
    assert check.bytes[1] == FRAMES * 4 * 1601

    report = orvella.recover(killed)
    assert report.chunks == check.chunks and report.size_after == check.size_after
    assert report.message
    assert int(probe(killed)["streams"][0]["nb_read_frames"]) == FRAMES
    pcm = b"".join(bytes([i, 0]) * 2 * 1601 for i in range(FRAMES))
    assert decoded_md5(killed, "a:0", "s16le") == hashlib.md5(pcm).hexdigest()

    with pytest.raises(orvella.AlreadyCompleteError) as info:
        orvella.recover(killed)
    assert info.value.report.status == orvella.errors.ERR_COMPLETE


@pytest.mark.parametrize("kind", ["nv12", "mjpeg", "ffv1"])
def test_recovered_file_is_the_file_close_writes(tmp_path: Path, kind: str) -> None:
    closed, killed = tmp_path / "closed.avi", tmp_path / "killed.avi"
    _capture(closed, kind, "close")
    _capture(killed, kind, "kill")
    with pytest.raises(orvella.AlreadyCompleteError):
        orvella.recover(closed)
    orvella.recover(killed)
    assert killed.read_bytes() == closed.read_bytes()


def test_recover_leaves_other_files_alone(tmp_path: Path) -> None:
    other = tmp_path / "other.avi"
    other.write_bytes(b"RIFF\x04\x00\x00\x00WAVE" + bytes(100))
    with pytest.raises(orvella.NotOursError) as info:
        orvella.recover(other)
    assert info.value.message
    assert other.read_bytes() == b"RIFF\x04\x00\x00\x00WAVE" + bytes(100)
    with pytest.raises(orvella.OrvellaError):
        orvella.recover(tmp_path / "missing.avi")
