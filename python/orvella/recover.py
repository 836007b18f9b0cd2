"""Repairing a capture that was never closed."""

from __future__ import annotations

import ctypes
import os
import sys
from dataclasses import dataclass
from typing import Tuple, Union

from . import errors
from ._lib import RecoveryReportC, lib

__all__ = ["RecoveryReport", "recover", "RECOVER_CHECK_ONLY", "RECOVER_FLUSH"]

RECOVER_CHECK_ONLY = 1
RECOVER_FLUSH = 2


@dataclass(frozen=True)
class RecoveryReport:
    """What :func:`recover` found and kept.

    chunks and bytes hold one entry per stream (in stream numbers).
    size_after is the file as repaired, or as it would be with check_only.
    """

    status: int
    check_only: bool
    opendml: bool
    segments: int
    chunks: Tuple[int, ...]
    bytes: Tuple[int, ...]
    size_before: int
    size_after: int
    partial_chunk_bytes: int
    dropped_bytes: int
    message: str

    @property
    def ok(self) -> bool:
        """True when the file was repaired (or is repairable)."""
        return self.status == errors.OK


def recover(path: Union[str, bytes, "os.PathLike[str]"], check_only: bool = False,
            flush: bool = False) -> RecoveryReport:
    """Repairs the capture at path, which a killed process or a failed
    close left without its headers and indexes, to the file close would
    have written for the whole chunks it holds. Sample bytes never move,
    so an interrupted repair can be run again.

    check_only: report what would be kept, write nothing. flush: hand the
    repaired file to the device before returning.

    Returns a :class:`RecoveryReport`. A file that is not a capture of
    this library (:class:`orvella.NotOursError`), is complete already
    (:class:`orvella.AlreadyCompleteError`) or has an unreadable header
    list (:class:`orvella.DamagedError`) is left unchanged and raises, the
    report in the exception's ``report`` attribute.
    """
    flags = (RECOVER_CHECK_ONLY if check_only else 0) | (RECOVER_FLUSH if flush else 0)
    raw = RecoveryReportC()
    if sys.platform == "win32":
        status = lib.orvella_recover_w(os.fsdecode(path), flags, ctypes.byref(raw))
    else:
        status = lib.orvella_recover(os.fsencode(path), flags, ctypes.byref(raw))
    count = min(raw.stream_count, len(raw.chunks))
    report = RecoveryReport(
        status=status,
        check_only=check_only,
        opendml=bool(raw.opendml),
        segments=raw.segments,
        chunks=tuple(raw.chunks[:count]),
        bytes=tuple(raw.bytes[:count]),
        size_before=raw.size_before,
        size_after=raw.size_after,
        partial_chunk_bytes=raw.partial_chunk_bytes,
        dropped_bytes=raw.dropped_bytes,
        message=raw.message.decode("utf-8", "replace"),
    )
    if status != errors.OK:
        error = errors.error_for(status, report.message
                                 or lib.orvella_errstr(status).decode("utf-8", "replace"))
        error.report = report
        raise error
    return report
