"""Frames handed over without a copy: bytes, bytearray, memoryview, array
and NumPy arrays; non-contiguous buffers refused."""

from __future__ import annotations

import array
import threading
import tracemalloc
from pathlib import Path

import pytest

import orvella
from conftest import probe, read_avi

np = pytest.importorskip("numpy")

W, H = 64, 48
FRAME = W * H * 3 // 2  # NV12


def _frames(n: int):
    return [np.full((H * 3 // 2, W), i, dtype=np.uint8) for i in range(n)]


def test_every_buffer_type_writes_its_bytes(tmp_path: Path) -> None:
    base = np.arange(FRAME * 2, dtype=np.uint8).reshape(2, FRAME)
    readonly = base[1].copy()
    readonly.flags.writeable = False
    inputs = [
        bytes(range(256)) * (FRAME // 256),
        bytearray(b"\x11" * FRAME),
        memoryview(b"\x22" * FRAME),                  # read-only
        memoryview(bytearray(b"\x33" * FRAME * 2))[FRAME:],  # an offset view
        array.array("H", [0x4455] * (FRAME // 2)),
        base[0],                                      # a row of a larger array
        readonly,
        np.full((H * 3 // 2, W), 0x66, dtype=np.uint8),
        np.full(FRAME // 4, 0x01020304, dtype="<u4"),  # not bytes: its memory as stored
    ]
    out = tmp_path / "buffers.avi"
    with orvella.Writer(out, video=orvella.Video.nv12(W, H)) as w:
        for data in inputs:
            assert w.write(0, data) == 0
    written = read_avi(out)[0].packets
    assert written == [memoryview(d).cast("B").tobytes() for d in inputs]
    assert int(probe(out)["streams"][0]["nb_read_frames"]) == len(inputs)


@pytest.mark.parametrize("kind", ["numpy", "numpy-readonly", "bytes", "bytearray",
                                  "memoryview"])
def test_large_frames_are_not_copied(tmp_path: Path, kind: str) -> None:
    width, height = 2048, 2048
    size = width * height * 2  # 8 MiB of YUY2
    if kind.startswith("numpy"):
        data = np.zeros((height, width * 2), dtype=np.uint8)
        data.flags.writeable = kind == "numpy"
    elif kind == "bytes":
        data = bytes(size)
    elif kind == "bytearray":
        data = bytearray(size)
    else:
        data = memoryview(bytes(size))
    with orvella.Writer(tmp_path / "big.avi", video=orvella.Video.yuy2(width, height),
                        opendml=False) as w:
        w.write(0, data)  # the first write allocates the library's own state
        tracemalloc.start()
        try:
            for _ in range(3):
                w.write(0, data)
            _, peak = tracemalloc.get_traced_memory()
        finally:
            tracemalloc.stop()
    assert peak < size // 16, f"{peak} bytes allocated for {size}-byte frames"


@pytest.mark.parametrize("make", [
    lambda: np.zeros((H * 3 // 2, W * 2), dtype=np.uint8)[:, ::2],   # strided
    lambda: np.asfortranarray(np.zeros((H * 3 // 2, W), dtype=np.uint8)),
    lambda: memoryview(bytearray(FRAME * 2))[::2],
    lambda: "a string",
    lambda: [0] * FRAME,
], ids=["strided", "fortran", "memoryview-step", "str", "list"])
def test_non_contiguous_and_non_buffers_are_refused(tmp_path: Path, make) -> None:
    out = tmp_path / "refused.avi"
    with orvella.Writer(out, video=orvella.Video.nv12(W, H)) as w:
        with pytest.raises(TypeError):
            w.write(0, make())
        w.write(0, bytes(FRAME))
    assert len(read_avi(out)[0].packets) == 1


def test_threads_share_a_writer(tmp_path: Path) -> None:
    out = tmp_path / "threads.avi"
    frames = _frames(60)
    pcm = b"\x00\x01" * 2 * 1601
    with orvella.Writer(out, video=orvella.Video.nv12(W, H),
                        audio=[orvella.PCM(2, 48000, 16)]) as w:
        def video() -> None:
            for f in frames:
                w.write(0, f)

        def audio() -> None:
            for _ in frames:
                w.write(1, pcm)

        threads = [threading.Thread(target=video), threading.Thread(target=audio)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    streams = read_avi(out)
    assert [p[0] for p in streams[0].packets] == list(range(60))
    assert len(streams[1].packets) == 60


@pytest.mark.parametrize("make", [
    lambda: np.array([object()] * (FRAME // 8), dtype=object),   # addresses of objects
    lambda: memoryview(bytes(FRAME)).cast("P"),                   # pointers
    lambda: np.zeros(FRAME // 4, dtype="<U1"),                    # text
    lambda: np.zeros(FRAME // 8, dtype=[("a", "<u4"), ("b", "<f4")]),  # a structure
], ids=["object", "pointer", "unicode", "structured"])
def test_buffers_of_items_that_are_not_numbers_or_bytes_are_refused(tmp_path: Path, make) -> None:
    out = tmp_path / "not_plain.avi"
    data = make()
    assert memoryview(data).nbytes == FRAME
    with orvella.Writer(out, video=orvella.Video.nv12(W, H)) as w:
        with pytest.raises(TypeError, match="format"):
            w.write(0, data)
        assert w.write(0, np.full(FRAME // 4, 1.5, dtype=np.float32)) == 0
        assert w.write(0, np.zeros(FRAME // 8, dtype=np.complex64)) == 0
    assert len(read_avi(out)[0].packets) == 2
    # The refused buffer was released: a bytearray can still be resized.
    grown = bytearray(FRAME)
    with orvella.Writer(tmp_path / "released.avi", video=orvella.Video.nv12(W, H)) as w:
        with pytest.raises(TypeError):
            w.write(0, memoryview(grown).cast("P"))
    grown.extend(b"x")


def test_the_callers_buffer_is_released_after_every_write(tmp_path: Path) -> None:
    """A write borrows the buffer only for the call: afterwards a bytearray
    can grow and a NumPy array be resized, whether the write succeeded or
    was refused, and frames written from fresh buffers leave no memory
    behind."""
    grow = bytearray(b"\x10" * FRAME)
    view_of = bytearray(b"\x20" * FRAME)
    arr = np.full(FRAME, 0x30, dtype=np.uint8)
    out = tmp_path / "released.avi"
    with orvella.Writer(out, video=orvella.Video.nv12(W, H)) as w:
        assert w.write(0, grow) == 0
        assert w.write(0, memoryview(view_of)) == 0
        assert w.write(0, arr) == 0
        assert w.write(0, array.array("B", bytes(FRAME))) == 0
        # Refused by the library (no such stream) and by the size check.
        with pytest.raises(orvella.OrvellaError):
            w.write(7, grow)
        with pytest.raises((ValueError, orvella.OrvellaError)):
            w.write(0, bytearray())
        grow.extend(b"\x00")        # BufferError while an export is held
        del grow[-1]
        view_of.extend(b"\x00")
        arr.resize(FRAME + 2, refcheck=False)  # ValueError while exported
        tracemalloc.start()
        try:
            before = tracemalloc.get_traced_memory()[0]
            for i in range(100):
                assert w.write(0, bytearray([i & 0xFF]) * FRAME) == 0
            grown = tracemalloc.get_traced_memory()[0] - before
        finally:
            tracemalloc.stop()
        # A hundred frames kept alive would be 100 * FRAME bytes.
        assert grown < 10 * FRAME, grown
    assert len(read_avi(out)[0].packets) == 104
