"""Recordings in parts and pre-roll: the settings a Writer takes and the
C structures behind them."""

from __future__ import annotations

import ctypes
from dataclasses import dataclass
from typing import Any, List, NamedTuple, Optional, Union

from . import errors

__all__ = ["Split", "Preroll", "Part"]


@dataclass(frozen=True)
class Split:
    """Parts of at most max_bytes bytes and max_seconds of media each (0:
    no such limit); the file limits also start a new part. Each part begins
    at a key frame and holds exactly the audio of its frames. The Writer's
    path then holds one ``%d`` (``capture-%03d.avi``) for the part's number
    from 0."""

    max_bytes: int = 0
    max_seconds: float = 0.0


@dataclass(frozen=True)
class Preroll:
    """Keep seconds of media in memory (at most max_bytes, 0 for 64 MiB)
    and write nothing until :meth:`Writer.trigger`; the file then begins at
    the newest key frame at least that far back, audio cut to match."""

    seconds: float
    max_bytes: int = 0


class Part(NamedTuple):
    """A part as it was opened: its number, path and first video frame
    (counted from the first frame written, pre-roll included)."""

    number: int
    name: str
    first_frame: int


class PartInfoC(ctypes.Structure):
    """orvella_part_info, field for field."""

    _fields_ = [
        ("open", ctypes.c_int),
        ("part", ctypes.c_uint),
        ("first_frame", ctypes.c_uint64),
        ("parts_closed", ctypes.c_uint),
        ("close_status", ctypes.c_int),
        ("open_status", ctypes.c_int),
        ("triggered", ctypes.c_int),
        ("preroll_bytes", ctypes.c_uint64),
        ("preroll_peak", ctypes.c_uint64),
        ("held_bytes", ctypes.c_uint64),
        ("name", ctypes.c_char * 1024),
    ]


PART_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(PartInfoC))

SIGNATURES = {
    "orvella_set_split": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_uint64, ctypes.c_uint64]),
    "orvella_set_part_callback": (ctypes.c_int, [ctypes.c_void_p, PART_CALLBACK,
                                                 ctypes.c_void_p]),
    "orvella_part_status": (ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(PartInfoC)]),
    "orvella_set_preroll": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint64]),
    "orvella_trigger": (ctypes.c_int, [ctypes.c_void_p]),
}


def declare(dll: ctypes.CDLL) -> bool:
    """Declares the functions on dll; False for a library without them."""
    for name, (restype, argtypes) in SIGNATURES.items():
        fn = getattr(dll, name, None)
        if fn is None:
            return False
        fn.restype = restype
        fn.argtypes = argtypes
    return True


def _ms(seconds: float, what: str) -> int:
    if seconds < 0:
        raise errors.InvalidArgumentError(f"{what} {seconds} is negative")
    return int(round(seconds * 1000))


def setup(dll: ctypes.CDLL, handle: ctypes.c_void_p, split: Optional[Split],
          preroll: Optional[Union[Preroll, float]], parts: List[Part]) -> Any:
    """Sets split and pre-roll on a writer before its open; returns the
    callback that must live as long as the writer."""
    if not declare(dll):
        raise errors.UnsupportedError("the library loaded has no recordings in parts")

    def check(status: int) -> None:
        if status != errors.OK:
            message = (dll.orvella_writer_message(handle) or b"").decode("utf-8", "replace")
            raise errors.error_for(status, message or "refused")

    callback = None
    if split is not None:
        if not isinstance(split, Split):
            raise TypeError(f"split is an orvella.Split, not {type(split).__name__}")
        if split.max_bytes < 0:
            raise errors.InvalidArgumentError("max_bytes is negative")
        check(dll.orvella_set_split(handle, int(split.max_bytes),
                                    _ms(split.max_seconds, "max_seconds")))

        def opened(_user: Any, info: Any) -> None:
            i = info.contents
            parts.append(Part(i.part, i.name.decode("utf-8", "replace"), i.first_frame))

        callback = PART_CALLBACK(opened)
        check(dll.orvella_set_part_callback(handle, callback, None))
    if preroll is not None:
        if not isinstance(preroll, Preroll):
            preroll = Preroll(float(preroll))
        if preroll.seconds <= 0:
            raise errors.InvalidArgumentError("the pre-roll must last more than 0 s")
        check(dll.orvella_set_preroll(handle, _ms(preroll.seconds, "seconds"),
                                      int(preroll.max_bytes)))
    return callback
