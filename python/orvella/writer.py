"""The writer: one capture file, one chunk per call."""

from __future__ import annotations

import ctypes
import os
import re
import sys
import threading
import warnings
from typing import Any, Iterable, Mapping, Optional, Tuple, Union

from . import errors
from ._lib import lib
from .formats import PCM, Audio, FieldOrder, Video
from . import parts as _parts

__all__ = ["Writer", "Buffer", "FLAG_DELTA", "DURABLE_CACHE", "DURABLE_SYNC"]

FLAG_DELTA = 1
DURABLE_CACHE = 0
DURABLE_SYNC = 1
_MAX_CHUNK = 0xFFFFFFFF

Buffer = Any  # bytes, bytearray, memoryview, array.array, numpy.ndarray...
PathType = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class _Py_buffer(ctypes.Structure):
    _fields_ = [
        ("buf", ctypes.c_void_p),
        ("obj", ctypes.c_void_p),
        ("len", ctypes.c_ssize_t),
        ("itemsize", ctypes.c_ssize_t),
        ("readonly", ctypes.c_int),
        ("ndim", ctypes.c_int),
        ("format", ctypes.c_char_p),
        ("shape", ctypes.c_void_p),
        ("strides", ctypes.c_void_p),
        ("suboffsets", ctypes.c_void_p),
        ("internal", ctypes.c_void_p),
    ]


# The buffer protocol gives the address of any contiguous buffer, read-only
# ones (bytes, a read-only NumPy array, memoryview(bytes)) included, and
# holds the exporter (a bytearray cannot be resized) until released.
_get_buffer = ctypes.pythonapi.PyObject_GetBuffer
_get_buffer.argtypes = [ctypes.py_object, ctypes.POINTER(_Py_buffer), ctypes.c_int]
_get_buffer.restype = ctypes.c_int
_release_buffer = ctypes.pythonapi.PyBuffer_Release
_release_buffer.argtypes = [ctypes.POINTER(_Py_buffer)]
_release_buffer.restype = None
# C-contiguous, with the item format, so that a buffer of object pointers
# (a NumPy dtype=object array) is told from one of numbers or bytes.
_PyBUF_FORMAT_C_CONTIGUOUS = 0x0004 | 0x0038
# Plain items: bytes, booleans, integers, floats and complex numbers, in
# any byte order. Not objects ("O"), pointers ("P"), text or structures.
_PLAIN_FORMAT = re.compile(rb"[@=<>!]?(?:[cbB?hHiIlLqQnNefdg]|Z[fdg])")


class _Borrowed:
    """The address and length of a caller's buffer, without a copy."""

    __slots__ = ("view",)

    def __init__(self, data: Buffer) -> None:
        self.view = _Py_buffer()
        try:
            _get_buffer(data, ctypes.byref(self.view), _PyBUF_FORMAT_C_CONTIGUOUS)
        except (BufferError, ValueError) as e:
            raise TypeError(
                f"{type(data).__name__} is not a C-contiguous buffer ({e}); pass "
                "numpy.ascontiguousarray(a) or bytes(a), a copy made on purpose") from None
        except TypeError:
            raise TypeError(f"data must be a bytes-like object, not "
                            f"{type(data).__name__}") from None
        fmt = self.view.format  # None means unsigned bytes
        if fmt is not None and not _PLAIN_FORMAT.fullmatch(fmt):
            _release_buffer(ctypes.byref(self.view))
            raise TypeError(
                f"{type(data).__name__} holds items of format {fmt.decode('ascii', 'replace')!r}"
                ", not numbers or bytes (a dtype=object array holds addresses); pass the "
                "bytes the chunk is made of")

    def __enter__(self) -> Tuple[Optional[int], int]:
        return self.view.buf, self.view.len

    def __exit__(self, *exc: object) -> None:
        _release_buffer(ctypes.byref(self.view))


def _text(raw: Optional[bytes]) -> str:
    return raw.decode("utf-8", "replace") if raw else ""


def _encode_path(path: PathType) -> bytes:
    # The library takes paths as UTF-8: a str is encoded so; bytes (what
    # os.fsencode and os.listdir give) pass unchanged, and a name that is not
    # UTF-8 is refused by the open with InvalidArgumentError.
    return os.fsencode(path)


class Writer:
    """Writes one AVI file: ``with Writer(path, video=..., audio=[...]) as w:
    w.write(stream, data)``.

    Stream numbers: with video, the video is stream 0 and ``audio[k]`` is
    stream ``k + 1``; without video, ``audio[k]`` is stream ``k``.

    opendml: True for an OpenDML file (past 2 GiB, in RIFF segments of up
    to 2 GiB each; readers without OpenDML read the first one only, and
    avivalidate warns that some of them misseek once it passes 1 GiB),
    False for AVI 1.0. info: INFO tags ("INAM", "ICMT", "IARL", ...) to
    UTF-8 text; None as the text of "ICRD" stamps today's date.
    stream_names: stream number to its "strn" name. field_order and aspect
    (e.g. (16, 9)) go into the video properties ("vprp"). sync: flush to
    the device at each checkpoint and at close (ORVELLA_DURABLE_SYNC).
    split (:class:`orvella.Split`): write the recording in parts, path then
    holding one ``%d``; :attr:`parts` lists them. preroll
    (:class:`orvella.Preroll`, or seconds): keep the last seconds in memory
    until :meth:`trigger`. Both need a video stream.
    framemd5: a path for the frame checksums written while capturing, the
    lines of ``ffmpeg -i path -map 0 -c copy -f framemd5 -``; frame_hash
    "sha256" makes them those of ``-f framehash -hash sha256``.

    Errors raise :class:`orvella.OrvellaError` subclasses with the
    library's own message. Warnings (disk nearly full, size limits) mean the
    chunk was written: they are issued with :func:`warnings.warn` and kept
    in :attr:`last_status` and :attr:`warning`.

    queue: bytes of queue (4096 or more) between the caller and a thread
    of the writer that does the file's work, so that a write returns
    without waiting for the disk; queue_policy "wait" (a full queue waits,
    with the GIL released) or "drop" (a video frame that does not fit is
    written as a dropped frame, with a QueueFullWarning). With a queue a
    status can come late: an error of an earlier chunk raises from the next
    call, which then took nothing.

    Threads: a Writer may be shared by threads (say, a video and an audio
    thread); its calls are serialized by a lock. The GIL is released while
    a chunk is written, so other Python threads run meanwhile. Different
    Writers are independent.

    Processes: a Writer belongs to the process that opened it. In a child
    made by ``os.fork()`` its calls raise :class:`orvella.NotOpenError`,
    and ``close()`` and garbage collection leave the parent's file alone.
    """

    def __init__(self, path: PathType, video: Optional[Video] = None,
                 audio: Union[PCM, Audio, Iterable[Union[PCM, Audio]]] = (), *,
                 opendml: bool = True,
                 info: Optional[Mapping[str, Optional[str]]] = None,
                 stream_names: Optional[Mapping[int, str]] = None,
                 field_order: Optional[Union[FieldOrder, int, str]] = None,
                 aspect: Optional[Tuple[int, int]] = None,
                 sync: bool = False,
                 split: Optional[_parts.Split] = None,
                 preroll: Optional[Union[_parts.Preroll, float]] = None,
                 framemd5: Optional[PathType] = None,
                 frame_hash: str = "md5", queue: int = 0,
                 queue_policy: str = "wait") -> None:
        self._handle: Optional[int] = None
        self._pid = os.getpid()
        self._lock = threading.Lock()
        self._last_status = errors.OK
        self._warning: Optional[errors.OrvellaWarning] = None
        self._parts: list = []
        self._part_callback: Any = None
        self._recording = split is not None or preroll is not None
        self.path = path
        self.opendml = bool(opendml)
        self.video = video
        if isinstance(audio, (PCM, Audio)):
            audio = (audio,)
        self.audio: Tuple[Union[PCM, Audio], ...] = tuple(audio)
        for a in self.audio:
            if not isinstance(a, (PCM, Audio)):
                raise TypeError(f"audio entries are orvella.PCM or orvella.Audio, "
                                f"not {type(a).__name__}")
        if video is not None and not isinstance(video, Video):
            raise TypeError(f"video is an orvella.Video, not {type(video).__name__}")

        desc = ctypes.c_void_p()
        self._check_desc(None, lib.orvella_desc_create(ctypes.byref(desc),
                                                       1 if opendml else 0))
        try:
            self._describe(desc, video, info, stream_names, field_order, aspect)
            handle = ctypes.c_void_p()
            self._check_desc(None, lib.orvella_writer_create(ctypes.byref(handle)))
            try:
                if sync:
                    self._check(handle, lib.orvella_set_durability(handle, DURABLE_SYNC))
                if queue:
                    if queue_policy not in ("wait", "drop"):
                        raise ValueError(f"queue_policy is 'wait' or 'drop', not {queue_policy!r}")
                    if not hasattr(lib, "orvella_set_queue"):
                        raise OSError("the Orvella library is older than its queued writer")
                    self._check(handle, lib.orvella_set_queue(
                        handle, _int(queue, "queue"), 0 if queue_policy == "wait" else 1))
                if framemd5 is not None:
                    if frame_hash not in ("md5", "sha256"):
                        raise ValueError(f"frame_hash is 'md5' or 'sha256', not {frame_hash!r}")
                    self._check(handle, lib.orvella_set_frame_hashes(
                        handle, os.fsdecode(framemd5).encode("utf-8"),
                        1 if frame_hash == "md5" else 2))
                if self._recording:
                    self._part_callback = _parts.setup(lib, handle, split, preroll, self._parts)
                if sys.platform == "win32" and not self._recording:
                    status = lib.orvella_open_w(handle, os.fsdecode(path), desc)
                else:
                    status = lib.orvella_open(handle, _encode_path(path), desc)
                self._check(handle, status)
            except BaseException:
                lib.orvella_writer_release(handle)
                raise
            self._handle = handle.value
        finally:
            lib.orvella_desc_release(desc)

    # -- Building the description ------------------------------------------
    def _describe(self, desc: ctypes.c_void_p, video: Optional[Video],
                  info: Optional[Mapping[str, Optional[str]]],
                  stream_names: Optional[Mapping[int, str]],
                  field_order: Optional[Union[FieldOrder, int, str]],
                  aspect: Optional[Tuple[int, int]]) -> None:
        if video is not None:
            if video.type is not None:
                status = lib.orvella_desc_set_video_type(
                    desc, int(video.type), 1 if video.ntsc else 0,
                    _u32(video.width, "width"), _u32(video.height, "height"))
            else:
                num, den = video.rate  # type: ignore[misc]
                cd = video.codec_data
                status = lib.orvella_desc_set_video(
                    desc, video.fourcc_code, _int(video.width, "width"),
                    _int(video.height, "height"), _u32(video.bit_count, "bit_count"),
                    num, den, _u32(video.image_size, "image_size"),
                    cd if cd else None, len(cd))
            self._check_desc(desc, status)
        for a in self.audio:
            if isinstance(a, PCM):
                status = lib.orvella_desc_add_pcm(
                    desc, _u32(a.channels, "channels"), _u32(a.rate, "rate"),
                    _u32(a.bits, "bits"), _u32(a.chunk_rate, "chunk_rate"))
            else:
                status = lib.orvella_desc_add_audio(
                    desc, a.format if a.format else None, len(a.format),
                    _u32(a.frame_samples, "frame_samples"),
                    _u32(a.chunk_rate, "chunk_rate"))
            self._check_desc(desc, status)
        for tag, text in (info or {}).items():
            status = lib.orvella_desc_add_info(
                desc, tag.encode("ascii"), None if text is None else text.encode("utf-8"))
            self._check_desc(desc, status)
        for stream, name in (stream_names or {}).items():
            status = lib.orvella_desc_set_stream_name(
                desc, _u32(stream, "stream"), name.encode("utf-8"))
            self._check_desc(desc, status)
        if field_order is not None or aspect is not None:
            ax, ay = aspect if aspect is not None else (0, 0)
            status = lib.orvella_desc_set_video_properties(
                desc, int(_field_order(field_order)), _u32(ax, "aspect"), _u32(ay, "aspect"))
            self._check_desc(desc, status)

    # -- Status handling ----------------------------------------------------
    @staticmethod
    def _check_desc(desc: Optional[ctypes.c_void_p], status: int) -> None:
        if status == errors.OK:
            return
        message = _text(lib.orvella_desc_message(desc)) if desc is not None else ""
        raise errors.error_for(status, message or _text(lib.orvella_errstr(status)))

    @staticmethod
    def _check(handle: Any, status: int) -> None:
        if status == errors.OK or errors.is_warning(status):
            return
        message = _text(lib.orvella_writer_message(handle))
        raise errors.error_for(status, message or _text(lib.orvella_errstr(status)))

    def _result(self, status: int) -> int:
        self._last_status = status
        if status == errors.OK:
            return status
        if errors.is_warning(status):
            message = _text(lib.orvella_writer_message(self._handle))
            w = errors.warning_for(status, message or _text(lib.orvella_errstr(status)))
            self._warning = w
            warnings.warn(w, stacklevel=3)
            return status
        self._check(self._handle, status)
        return status  # not reached

    def _open_handle(self) -> int:
        if self._handle is not None and self._forked():
            raise errors.NotOpenError(
                f"the writer belongs to process {self._pid}, which opened it")
        if self._handle is None:
            raise errors.NotOpenError("the writer is closed")
        return self._handle

    def _forked(self) -> bool:
        # A child's copy of the writer would finish the parent's file under
        # it (the indexes written twice, from two different states).
        return os.getpid() != getattr(self, "_pid", os.getpid())

    # -- Writing ------------------------------------------------------------
    def write(self, stream: int, data: Buffer, keyframe: bool = True) -> int:
        """Writes one chunk of ``stream`` (1 to 4 GiB - 1 bytes), returning
        the status (0, or a warning after :func:`warnings.warn`).

        data is any C-contiguous bytes-like object (bytes, bytearray,
        memoryview, array.array, a NumPy array); its memory is handed to
        the library as it is, without a copy. A non-contiguous buffer (a
        strided NumPy view) raises TypeError rather than being copied
        behind the caller's back. keyframe=False marks a video frame that
        is not a key frame; audio chunks are always key frames.
        """
        stream = _stream(stream)
        flags = 0 if keyframe else FLAG_DELTA
        with self._lock:
            handle = self._open_handle()
            if type(data) is bytes:
                # ctypes hands over the bytes object's own storage.
                size = len(data)
                _check_size(size)
                status = lib.orvella_write(handle, stream, data, size, flags)
            else:
                with _Borrowed(data) as (address, size):
                    _check_size(size)
                    status = lib.orvella_write(handle, stream, address, size, flags)
            return self._result(status)

    def write_dropped(self, stream: int = 0, count: int = 1) -> int:
        """Records count dropped frames of the video stream: empty chunks
        that readers show as repeats, so frame count and timeline stay
        exact."""
        stream = _stream(stream)
        if not 0 < count <= 0xFFFFFFFF:
            raise errors.InvalidArgumentError(f"dropped frame count {count} is not 1 or more")
        with self._lock:
            return self._result(lib.orvella_write_dropped(self._open_handle(), stream, count))

    def flush(self) -> None:
        """Hands everything written so far to the device (fsync)."""
        with self._lock:
            self._result(lib.orvella_flush(self._open_handle()))

    def set_sync(self, sync: bool) -> None:
        """Flush to the device at checkpoints and close (True) or only keep
        written chunks safe from a killed process (False, the default)."""
        with self._lock:
            handle = self._open_handle()
            self._check(handle, lib.orvella_set_durability(
                handle, DURABLE_SYNC if sync else DURABLE_CACHE))

    def close(self) -> None:
        """Writes the headers and indexes and closes the file. Raises
        :class:`orvella.CloseError` when they could not all be written (the
        file can then be repaired with :func:`orvella.recover`). Closing a
        closed writer does nothing."""
        with self._lock:
            handle = self._handle
            if handle is None or self._forked():
                return
            self._handle = None
            status = lib.orvella_close(handle)
            message = _text(lib.orvella_writer_message(handle))
            lib.orvella_writer_release(handle)
            self._last_status = status
            if status != errors.OK and not errors.is_warning(status):
                raise errors.error_for(status, message or _text(lib.orvella_errstr(status)))

    def trigger(self) -> None:
        """Starts the file of a pre-roll now: it begins at the newest key
        frame at least the pre-roll back (or, with none kept yet, at the
        next key frame)."""
        with self._lock:
            self._check(self._open_handle(), lib.orvella_trigger(self._open_handle()))

    @property
    def parts(self) -> Tuple["_parts.Part", ...]:
        """The parts opened so far (with split), in order."""
        return tuple(self._parts)

    # -- State --------------------------------------------------------------
    @property
    def closed(self) -> bool:
        """True once closed (or when opening failed), and in a forked child."""
        return self._handle is None or self._forked()

    @property
    def last_status(self) -> int:
        """The status of the last call: 0, or a warning (ORVELLA_WARN_*)."""
        return self._last_status

    @property
    def warning(self) -> Optional[errors.OrvellaWarning]:
        """The last warning a write gave, None when there was none."""
        return self._warning

    @property
    def audio_streams(self) -> Tuple[int, ...]:
        """The stream numbers of the audio streams, in the order given."""
        first = 0 if self.video is None else 1
        return tuple(range(first, first + len(self.audio)))

    def __enter__(self) -> "Writer":
        return self

    def __exit__(self, exc_type: Any, exc: Any, tb: Any) -> None:
        if exc_type is None:
            self.close()
            return
        # The host's exception matters more; the file is still closed.
        try:
            self.close()
        except errors.OrvellaError:
            pass

    def __del__(self) -> None:
        handle = getattr(self, "_handle", None)
        if handle is not None and not self._forked():
            self._handle = None
            try:
                lib.orvella_writer_release(handle)
            except Exception:
                pass

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<orvella.Writer {os.fsdecode(self.path)!r} {state}>"


def _int(value: int, what: str) -> int:
    if not isinstance(value, int) or not -2**31 <= value < 2**31:
        raise errors.InvalidArgumentError(f"{what} {value!r} is not a 32-bit integer")
    return value


def _u32(value: int, what: str) -> int:
    if not isinstance(value, int) or not 0 <= value <= 0xFFFFFFFF:
        raise errors.InvalidArgumentError(f"{what} {value!r} is not an unsigned 32-bit integer")
    return value


def _stream(stream: int) -> int:
    if isinstance(stream, bool) or not isinstance(stream, int) or not 0 <= stream < 100:
        raise errors.InvalidArgumentError(f"stream {stream!r} is not a stream number")
    return stream


def _check_size(size: int) -> None:
    # ctypes would cut a larger size to 32 bits without a word.
    if size > _MAX_CHUNK:
        raise errors.InvalidArgumentError(f"a chunk of {size} bytes is over 4 GiB - 1")


_FIELD_NAMES = {"progressive": FieldOrder.PROGRESSIVE, "top": FieldOrder.TOP_FIRST,
                "top_first": FieldOrder.TOP_FIRST, "tff": FieldOrder.TOP_FIRST,
                "bottom": FieldOrder.BOTTOM_FIRST, "bottom_first": FieldOrder.BOTTOM_FIRST,
                "bff": FieldOrder.BOTTOM_FIRST}


def _field_order(value: Optional[Union[FieldOrder, int, str]]) -> FieldOrder:
    if value is None:
        return FieldOrder.PROGRESSIVE
    if isinstance(value, str):
        try:
            return _FIELD_NAMES[value.lower()]
        except KeyError:
            raise errors.InvalidArgumentError(
                f"field order {value!r} is none of {', '.join(_FIELD_NAMES)}") from None
    try:
        return FieldOrder(value)
    except ValueError:
        raise errors.InvalidArgumentError(f"field order {value!r} is not 0, 1 or 2") from None
