"""Status codes of the library as exceptions and warnings.

Every error status of the C interface raises a subclass of
:class:`OrvellaError`; the three warnings of a write (the chunk *was*
written) are issued with :func:`warnings.warn` as subclasses of
:class:`OrvellaWarning`, so a host sees them without losing the chunk.
"""

from __future__ import annotations

from typing import Dict, Optional, Type

__all__ = [
    "OK", "ERR_IO", "WARN_DISK_FULL", "WARN_FS_LIMIT", "WARN_AVI1_LIMIT",
    "ERR_NO_SEGMENT", "ERR_INVALID_ARG", "ERR_NOT_OPEN", "ERR_NO_MEMORY",
    "ERR_UNSUPPORTED", "ERR_OPEN", "ERR_CLOSE", "ERR_STATE", "ERR_NOT_OURS",
    "ERR_COMPLETE", "ERR_DAMAGED", "ERR_TOO_MANY", "is_warning",
    "OrvellaError", "WriteIOError", "NoSegmentError", "InvalidArgumentError",
    "NotOpenError", "OutOfMemoryError", "UnsupportedError", "OpenError",
    "CloseError", "StateError", "NotOursError", "AlreadyCompleteError",
    "DamagedError", "TooManyError", "OrvellaWarning", "DiskFullWarning",
    "FileSystemLimitWarning", "Avi1LimitWarning", "error_for", "warning_for",
    "WARN_QUEUE_FULL", "QueueFullWarning",
]

OK = 0
ERR_IO = 1
WARN_DISK_FULL = 2
WARN_FS_LIMIT = 3
WARN_AVI1_LIMIT = 4
ERR_NO_SEGMENT = 5
ERR_INVALID_ARG = 6
ERR_NOT_OPEN = 7
ERR_NO_MEMORY = 8
ERR_UNSUPPORTED = 9
ERR_OPEN = 10
ERR_CLOSE = 11
ERR_STATE = 12
ERR_NOT_OURS = 13
ERR_COMPLETE = 14
ERR_DAMAGED = 15
ERR_TOO_MANY = 16
WARN_QUEUE_FULL = 17


def is_warning(status: int) -> bool:
    """True for the statuses that mean "written, but close soon", and for
    a frame a full queue turned into a dropped frame."""
    return WARN_DISK_FULL <= status <= WARN_AVI1_LIMIT or status == WARN_QUEUE_FULL


class OrvellaError(Exception):
    """An error status of the library: nothing was done.

    ``status`` is the library's number, ``message`` its sentence (from
    ``orvella_writer_message``, ``orvella_desc_message`` or
    ``orvella_errstr``). Errors of :func:`orvella.recover` carry its
    report in ``report``; it is None elsewhere.
    """

    status: int = -1
    report: Optional[object] = None

    def __init__(self, message: str, status: Optional[int] = None) -> None:
        super().__init__(message)
        self.message = message
        if status is not None:
            self.status = status


class WriteIOError(OrvellaError, OSError):
    """An I/O error (a full disk, a device gone); nothing was written."""
    status = ERR_IO


class NoSegmentError(OrvellaError):
    """No new OpenDML segment can start."""
    status = ERR_NO_SEGMENT


class InvalidArgumentError(OrvellaError, ValueError):
    """A bad argument: an unknown stream, an empty chunk, a value out of range."""
    status = ERR_INVALID_ARG


class NotOpenError(OrvellaError):
    """The writer has no file open (it was closed, or opening failed)."""
    status = ERR_NOT_OPEN


class OutOfMemoryError(OrvellaError, MemoryError):
    """Memory ran out; nothing changed."""
    status = ERR_NO_MEMORY


class UnsupportedError(OrvellaError, ValueError):
    """A format the file's headers cannot describe."""
    status = ERR_UNSUPPORTED


class OpenError(OrvellaError, OSError):
    """The file could not be created."""
    status = ERR_OPEN


class CloseError(OrvellaError, OSError):
    """Not every header and index could be written; :func:`orvella.recover`
    can repair the file."""
    status = ERR_CLOSE


class StateError(OrvellaError):
    """Not allowed now."""
    status = ERR_STATE


class NotOursError(OrvellaError):
    """Recovery: the file has no header list written by this library."""
    status = ERR_NOT_OURS


class AlreadyCompleteError(OrvellaError):
    """Recovery: the file was closed properly; nothing to repair."""
    status = ERR_COMPLETE


class DamagedError(OrvellaError):
    """Recovery: the header list is unreadable."""
    status = ERR_DAMAGED


class TooManyError(OrvellaError, ValueError):
    """More streams or tags than a file holds."""
    status = ERR_TOO_MANY


class OrvellaWarning(UserWarning):
    """A write succeeded but the host should close the file soon."""

    status: int = -1

    def __init__(self, message: str, status: Optional[int] = None) -> None:
        super().__init__(message)
        self.message = message
        if status is not None:
            self.status = status


class DiskFullWarning(OrvellaWarning):
    """Written; the volume's free space is below the library's floor."""
    status = WARN_DISK_FULL


class FileSystemLimitWarning(OrvellaWarning):
    """Written; a volume without large files is near 4000 MiB (OpenDML may
    go on in a new file)."""
    status = WARN_FS_LIMIT


class Avi1LimitWarning(OrvellaWarning):
    """Written; an AVI 1.0 file is near 2 GiB."""
    status = WARN_AVI1_LIMIT


class QueueFullWarning(OrvellaWarning):
    """Queued writer, drop policy: the frame did not fit in the queue and was
    written as a dropped frame."""
    status = WARN_QUEUE_FULL


_ERRORS: Dict[int, Type[OrvellaError]] = {
    cls.status: cls for cls in (
        WriteIOError, NoSegmentError, InvalidArgumentError, NotOpenError,
        OutOfMemoryError, UnsupportedError, OpenError, CloseError, StateError,
        NotOursError, AlreadyCompleteError, DamagedError, TooManyError)
}
_WARNINGS: Dict[int, Type[OrvellaWarning]] = {
    cls.status: cls for cls in (DiskFullWarning, FileSystemLimitWarning,
                                Avi1LimitWarning, QueueFullWarning)
}


def error_for(status: int, message: str) -> OrvellaError:
    """The exception for an error status (unknown numbers: OrvellaError)."""
    cls = _ERRORS.get(status)
    if cls is None:
        return OrvellaError(message, status)
    return cls(message)


def warning_for(status: int, message: str) -> OrvellaWarning:
    """The warning for a warning status."""
    return _WARNINGS[status](message)
