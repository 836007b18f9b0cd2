"""Errors as exceptions with the library's words, warnings that keep the
chunk, a closed writer, and a disk that fills up."""

from __future__ import annotations

import os
import subprocess
import warnings
from pathlib import Path

import pytest

import orvella
from conftest import probe

FRAME = b"\xff\xd8" + b"\x00" * 1000 + b"\xff\xd9"


def _writer(path: Path, **kw) -> orvella.Writer:
    return orvella.Writer(path, video=orvella.Video.mjpeg(320, 240),
                          audio=[orvella.PCM(2, 48000, 16)], **kw)


def _raises(exc_type, fn):
    with pytest.raises(exc_type) as info:
        fn()
    error = info.value
    assert isinstance(error, orvella.OrvellaError)
    assert error.message and error.message != "unknown status"
    return error


def test_closed_writer_raises(tmp_path: Path) -> None:
    with _writer(tmp_path / "a.avi", sync=True) as w:
        w.write(0, FRAME)
        w.flush()
        w.set_sync(False)
    assert w.closed
    for call in (lambda: w.write(0, FRAME), lambda: w.write_dropped(0, 1), w.flush):
        _raises(orvella.NotOpenError, call)
    w.close()  # again: nothing to do
    assert int(probe(tmp_path / "a.avi")["streams"][0]["nb_read_packets"]) == 1


def test_exception_in_block_still_closes_the_file(tmp_path: Path) -> None:
    with pytest.raises(KeyError):
        with _writer(tmp_path / "b.avi") as w:
            w.write(0, FRAME)
            w.write(0, FRAME, keyframe=True)
            raise KeyError("host failure")
    assert w.closed
    assert int(probe(tmp_path / "b.avi")["streams"][0]["nb_read_packets"]) == 2


@pytest.mark.parametrize("call,exc", [
    (lambda w: w.write(2, FRAME), orvella.InvalidArgumentError),     # no stream 2
    (lambda w: w.write(0, b""), orvella.InvalidArgumentError),
    (lambda w: w.write(-1, FRAME), orvella.InvalidArgumentError),
    (lambda w: w.write_dropped(0, 0), orvella.InvalidArgumentError),
    (lambda w: w.write_dropped(1, 1), orvella.OrvellaError),          # audio: no frames
], ids=["unknown-stream", "empty", "negative-stream", "no-drops", "drops-on-audio"])
def test_bad_write_arguments(tmp_path: Path, call, exc) -> None:
    with _writer(tmp_path / "c.avi") as w:
        w.write(0, FRAME)
        error = _raises(exc, lambda: call(w))
        assert isinstance(error, ValueError) or exc is orvella.OrvellaError
        w.write(0, FRAME)  # the writer goes on after a refusal
    assert int(probe(tmp_path / "c.avi")["streams"][0]["nb_read_packets"]) == 2


@pytest.mark.parametrize("kwargs", [
    dict(video=orvella.Video("MJPG", 0, 240)),
    dict(video=orvella.Video("MJPG", 320, 240, bit_count=0x10000)),
    dict(audio=[orvella.PCM(0, 48000, 16)]),
    dict(audio=[orvella.Audio(b"\x01\x00\x02")]),
    dict(audio=[orvella.PCM(2, 48000, 16)] * 101),
    dict(video=orvella.Video.mjpeg(320, 240), stream_names={5: "none"}),
], ids=["zero-width", "bit-count", "no-channels", "short-waveformatex", "too-many",
        "name-of-no-stream"])
def test_bad_descriptions(tmp_path: Path, kwargs) -> None:
    path = tmp_path / "d.avi"
    _raises(orvella.OrvellaError, lambda: orvella.Writer(path, **kwargs))


def test_python_side_refusals() -> None:
    with pytest.raises(ValueError):
        orvella.Video("TOOLONG", 320, 240)
    with pytest.raises(ValueError):
        orvella.Video.mjpeg(320, 240, (0, 1))
    with pytest.raises(TypeError):
        orvella.Video.mjpeg(320, 240, (29.97, 1))  # would be cut to 29
    with pytest.raises(TypeError):
        orvella.Writer("x.avi", audio=[("pcm", 2)])


def test_open_failure_has_the_librarys_words(tmp_path: Path) -> None:
    error = _raises(orvella.OpenError,
                    lambda: _writer(tmp_path / "no" / "such" / "dir.avi"))
    assert isinstance(error, OSError)


def test_paths_are_utf8(tmp_path: Path) -> None:
    named = tmp_path / "caf\u00e9.avi"
    with _writer(named) as w:
        w.write(0, FRAME)
    assert named.stat().st_size > len(FRAME)
    raw = os.fsencode(tmp_path) + b"/caf\xe9.avi"  # Latin-1, not UTF-8
    _raises(orvella.InvalidArgumentError, lambda: _writer(raw))
    assert not os.path.exists(raw)


def test_full_disk_warns_first_then_fails(tmp_path: Path) -> None:
    if os.geteuid() != 0:
        pytest.skip("mounting a tmpfs needs root")
    mnt = tmp_path / "small"
    mnt.mkdir()
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64m", "orvella-test", str(mnt)],
                      capture_output=True).returncode != 0:
        pytest.skip("cannot mount a tmpfs here")
    try:
        path = mnt / "full.avi"
        frame = b"\xff\xd8" + bytes(1 << 20) + b"\xff\xd9"
        statuses = []
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            w = orvella.Writer(path, video=orvella.Video.mjpeg(1920, 1080))
            with pytest.raises(orvella.WriteIOError) as info:
                for _ in range(200):
                    statuses.append(w.write(0, frame))
        assert info.value.message
        first = statuses.index(orvella.errors.WARN_DISK_FULL)
        assert first > 0
        assert statuses[first:] == [orvella.errors.WARN_DISK_FULL] * (len(statuses) - first)
        assert all(s == 0 for s in statuses[:first])
        disk_full = [c for c in caught if issubclass(c.category, orvella.DiskFullWarning)]
        assert len(disk_full) == len(statuses) - first
        assert isinstance(w.warning, orvella.DiskFullWarning)
        assert w.last_status == orvella.errors.ERR_IO
        # Nothing of the refused chunk was written; the file closes, or, if
        # even the index has no room, is repaired once space is freed.
        try:
            w.close()
        except orvella.CloseError:
            subprocess.run(["mount", "-o", "remount,size=128m", str(mnt)], check=True)
            orvella.recover(path)
        assert int(probe(path)["streams"][0]["nb_read_packets"]) == len(statuses)
    finally:
        subprocess.run(["umount", "-l", str(mnt)])


@pytest.mark.skipif(not hasattr(os, "fork"), reason="no os.fork")
@pytest.mark.parametrize("opendml", [True, False], ids=["opendml", "avi1"])
def test_a_forked_child_leaves_the_parents_capture_alone(tmp_path: Path, opendml: bool) -> None:
    import gc

    from conftest import read_avi

    out = tmp_path / "forked.avi"
    w = orvella.Writer(out, video=orvella.Video.nv12(64, 48), opendml=opendml)
    frame = 64 * 48 * 3 // 2
    for i in range(5):
        w.write(0, bytes([i]) * frame)
    pid = os.fork()
    if pid == 0:  # the child: whatever happens, it ends here
        code = 0
        try:
            try:
                w.write(0, bytes(frame))
                code = 1
            except orvella.NotOpenError:
                pass
            if not w.closed:
                code = 2
            w.close()
            del w
            gc.collect()
        except BaseException:
            code = 3
        os._exit(code)
    _, status = os.waitpid(pid, 0)
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
    for i in range(5, 10):
        w.write(0, bytes([i]) * frame)
    w.close()
    packets = read_avi(out)[0].packets
    assert [p[:1] for p in packets] == [bytes([i]) for i in range(10)]
    validator = Path(os.environ.get("ORVELLA_BUILD_DIR", "")) / "bin" / "avivalidate"
    if validator.is_file():
        verdict = subprocess.run([str(validator), "--strict", str(out)], capture_output=True,
                                 text=True)
        assert verdict.returncode == 0, verdict.stdout
    assert int(probe(out)["streams"][0]["nb_read_frames"]) == 10


@pytest.mark.parametrize("status, category", [
    (orvella.errors.WARN_DISK_FULL, orvella.DiskFullWarning),
    (orvella.errors.WARN_FS_LIMIT, orvella.FileSystemLimitWarning),
    (orvella.errors.WARN_AVI1_LIMIT, orvella.Avi1LimitWarning),
])
def test_every_warning_status_warns_and_keeps_the_chunk(tmp_path: Path, monkeypatch,
                                                        status: int, category) -> None:
    """Each warning the library gives for a written chunk reaches the host
    as its own warning class, with its status, and the chunk stays in the
    file. The size limits need a file near 2 GiB or 4000 MiB on a volume
    without large files, so the library's answer for the second chunk is
    the one thing replaced: the chunk itself is really written."""
    from orvella import writer as writer_module
    real = writer_module.lib.orvella_write
    calls = []

    def warned(handle, stream, data, size, flags):
        result = real(handle, stream, data, size, flags)
        calls.append(result)
        return status if len(calls) == 2 else result

    monkeypatch.setattr(writer_module.lib, "orvella_write", warned)
    path = tmp_path / "warned.avi"
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with _writer(path) as w:
            assert w.write(0, FRAME) == 0
            assert w.write(0, FRAME) == status
            assert w.last_status == status
            assert isinstance(w.warning, category)
            assert w.warning.status == status
            assert w.warning.message
            assert w.write(0, FRAME) == 0
    assert calls == [0, 0, 0]
    ours = [c for c in caught if issubclass(c.category, orvella.OrvellaWarning)]
    assert [c.category for c in ours] == [category]
    assert orvella.errors.is_warning(status)
    assert not orvella.errors.is_warning(orvella.errors.ERR_IO)
    assert int(probe(path)["streams"][0]["nb_read_packets"]) == 3
