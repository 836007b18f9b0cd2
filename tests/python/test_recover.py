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
frames, path = int(sys.argv[1]), sys.argv[2]
w = orvella.Writer(path, video=orvella.Video.nv12(64, 48),
                   audio=[orvella.PCM(2, 48000, 16)])
for i in range(frames):
    w.write(0, bytes([i]) * 4608)
    w.write(1, bytes([i, 0]) * 2 * 1601)
print("written", flush=True)
sys.stdin.read()
"""
FRAMES = 15


@pytest.fixture
def killed(tmp_path: Path) -> Path:
    path = tmp_path / "killed.avi"
    env = dict(os.environ, PYTHONPATH=str(ROOT / "python"))
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(FRAMES), str(path)],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    try:
        assert child.stdout.readline() == b"written\n"
        child.send_signal(signal.SIGKILL)
    finally:
        child.wait()
    assert child.returncode == -signal.SIGKILL
    return path


def test_recover_keeps_every_acknowledged_chunk(killed: Path) -> None:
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


def test_recover_leaves_other_files_alone(tmp_path: Path) -> None:
    other = tmp_path / "other.avi"
    other.write_bytes(b"RIFF\x04\x00\x00\x00WAVE" + bytes(100))
    with pytest.raises(orvella.NotOursError) as info:
        orvella.recover(other)
    assert info.value.message
    assert other.read_bytes() == b"RIFF\x04\x00\x00\x00WAVE" + bytes(100)
    with pytest.raises(orvella.OrvellaError):
        orvella.recover(tmp_path / "missing.avi")
