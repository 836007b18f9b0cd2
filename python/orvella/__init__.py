"""Orvella: crash-safe AVI 1.0 and OpenDML capture files from Python.

    import orvella
    with orvella.Writer("capture.avi",
                        video=orvella.Video.mjpeg(1280, 720, (30000, 1001)),
                        audio=[orvella.PCM(channels=2, rate=48000, bits=16)]) as w:
        w.write(0, jpeg_bytes)
        w.write(1, pcm_bytes)

Every chunk a write acknowledged survives a killed process; a file left
unclosed is repaired with :func:`orvella.recover`. The package is pure
Python over the library's C interface (ctypes); it finds the shared
library through ORVELLA_LIBRARY, the install prefix, the system's library
directories or a build tree next to the sources.
"""

from __future__ import annotations

from ._lib import library_path
from ._lib import load as _load
from .errors import (
    AlreadyCompleteError, Avi1LimitWarning, CloseError, DamagedError, DiskFullWarning,
    FileSystemLimitWarning, InvalidArgumentError, NoSegmentError, NotOpenError,
    NotOursError, OpenError, OrvellaError, OrvellaWarning, OutOfMemoryError, StateError,
    TooManyError, UnsupportedError, WriteIOError, is_warning)
from .errors import QueueFullWarning
from .formats import PCM, Audio, FieldOrder, Video, VideoType, fourcc
from .recover import RecoveryReport, recover
from .parts import Part, Preroll, Split
from .writer import Writer

__version__ = "1.0.0"

__all__ = [
    "Writer", "Split", "Preroll", "Part", "Video", "VideoType", "FieldOrder", "PCM", "Audio", "fourcc",
    "recover", "RecoveryReport", "library_path", "library_version", "errstr",
    "is_warning", "OrvellaError", "WriteIOError", "NoSegmentError",
    "InvalidArgumentError", "NotOpenError", "OutOfMemoryError", "UnsupportedError",
    "OpenError", "CloseError", "StateError", "NotOursError", "AlreadyCompleteError",
    "DamagedError", "TooManyError", "OrvellaWarning", "DiskFullWarning",
    "FileSystemLimitWarning", "Avi1LimitWarning", "QueueFullWarning",
]


def library_version() -> tuple:
    """(major, minor, patch) of the C interface of the library loaded."""
    import ctypes
    v = ctypes.c_int()
    _load().orvella_version(ctypes.byref(v))
    return (v.value // 10000, v.value // 100 % 100, v.value % 100)


def errstr(status: int) -> str:
    """A status number in the library's words."""
    return _load().orvella_errstr(status).decode("utf-8", "replace")
