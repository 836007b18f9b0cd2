"""Finding and loading the shared library, and declaring its C functions.

Only the functions of ``orvella_c.h`` are used; their signatures here must
match that header exactly.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
import sysconfig
from pathlib import Path
from typing import Iterator, List, Optional

__all__ = ["lib", "load", "library_path", "RecoveryReportC", "MAX_STREAMS"]

MAX_STREAMS = 100

if sys.platform == "win32":
    _NAMES = ["orvella.dll"]
elif sys.platform == "darwin":
    _NAMES = ["liborvella.1.dylib", "liborvella.dylib"]
else:
    # The SONAME first: the unversioned link exists only with a -dev install.
    _NAMES = ["liborvella.so.1", "liborvella.so"]


class RecoveryReportC(ctypes.Structure):
    """orvella_recovery_report, field for field."""

    _fields_ = [
        ("status", ctypes.c_int),
        ("opendml", ctypes.c_int),
        ("stream_count", ctypes.c_uint),
        ("segments", ctypes.c_uint),
        ("chunks", ctypes.c_uint32 * MAX_STREAMS),
        ("bytes", ctypes.c_uint64 * MAX_STREAMS),
        ("size_before", ctypes.c_uint64),
        ("size_after", ctypes.c_uint64),
        ("partial_chunk_bytes", ctypes.c_uint64),
        ("dropped_bytes", ctypes.c_uint64),
        ("message", ctypes.c_char * 256),
    ]


def _lib_dirs_of_prefix(prefix: Path) -> Iterator[Path]:
    multiarch = sysconfig.get_config_var("MULTIARCH")
    if sys.platform == "win32":
        yield prefix / "bin"
    if multiarch:
        yield prefix / "lib" / multiarch
    yield prefix / "lib64"
    yield prefix / "lib"


def _candidates() -> Iterator[Path]:
    """Places to look, in order, after ORVELLA_LIBRARY."""
    here = Path(__file__).resolve().parent
    # A platform wheel carries its own copy.
    for name in _NAMES:
        yield here / "_native" / name
    # Installed under <prefix>/lib/pythonX.Y/site-packages/orvella: the
    # library of the same prefix sits a few levels up.
    for prefix in list(here.parents)[:5]:
        for d in _lib_dirs_of_prefix(prefix):
            for name in _NAMES:
                yield d / name
    # The interpreter's own prefix (a venv's base, /usr, /usr/local).
    for prefix in dict.fromkeys([Path(sys.prefix), Path(sys.base_prefix),
                                 Path("/usr/local"), Path("/usr")]):
        for d in _lib_dirs_of_prefix(prefix):
            for name in _NAMES:
                yield d / name


def _build_tree_candidates() -> Iterator[Path]:
    """The library of a build tree next to this source checkout."""
    here = Path(__file__).resolve().parent
    for root in list(here.parents)[:3]:
        if not (root / "include" / "orvella_c.h").is_file():
            continue
        build = root / "build"
        dirs: List[Path] = [build / "native"]
        if build.is_dir():
            dirs += sorted(p for p in build.iterdir() if p.is_dir())
        dirs.append(build)
        for d in dict.fromkeys(dirs):
            for sub in ("lib", "bin", "."):
                for name in _NAMES:
                    yield d / sub / name


def _find() -> str:
    env = os.environ.get("ORVELLA_LIBRARY")
    if env:
        if not Path(env).is_file():
            raise OSError(f"ORVELLA_LIBRARY={env!r} is not a file")
        return env
    for path in _candidates():
        if path.is_file():
            return str(path)
    found = ctypes.util.find_library("orvella")
    if found:
        return found
    for path in _build_tree_candidates():
        if path.is_file():
            return str(path)
    raise OSError(
        "the Orvella shared library was not found: install it (cmake --install) "
        "or set ORVELLA_LIBRARY to the path of " + _NAMES[0])


_P = ctypes.c_void_p
_I = ctypes.c_int
_U = ctypes.c_uint
_U32 = ctypes.c_uint32
_S = ctypes.c_char_p

# name: (restype, argtypes)
_SIGNATURES = {
    "orvella_errstr": (_S, [_I]),
    "orvella_version": (_I, [ctypes.POINTER(_I)]),
    "orvella_desc_create": (_I, [ctypes.POINTER(_P), _I]),
    "orvella_desc_release": (_I, [_P]),
    "orvella_desc_message": (_S, [_P]),
    "orvella_desc_set_video": (_I, [_P, _U32, _I, _I, _U, _U32, _U32, _U32, _P, _U32]),
    "orvella_desc_set_video_type": (_I, [_P, _I, _I, _U32, _U32]),
    "orvella_desc_add_pcm": (_I, [_P, _U, _U32, _U, _U32]),
    "orvella_desc_add_audio": (_I, [_P, _P, _U32, _U32, _U32]),
    "orvella_desc_add_info": (_I, [_P, _S, _S]),
    "orvella_desc_set_stream_name": (_I, [_P, _U, _S]),
    "orvella_desc_set_video_properties": (_I, [_P, _I, _U, _U]),
    "orvella_writer_create": (_I, [ctypes.POINTER(_P)]),
    "orvella_writer_release": (_I, [_P]),
    "orvella_writer_message": (_S, [_P]),
    "orvella_open": (_I, [_P, _S, _P]),
    "orvella_write": (_I, [_P, _U, _P, _U32, _U]),
    "orvella_write_dropped": (_I, [_P, _U, _U32]),
    "orvella_close": (_I, [_P]),
    "orvella_set_durability": (_I, [_P, _I]),
    "orvella_set_frame_hashes": (_I, [_P, _S, _I]),
    "orvella_desc_set_timecode": (_I, [_P, _S]),
    "orvella_desc_set_recording_date": (_I, [_P, _U, _U, _U, _U, _U, _U]),
    "orvella_flush": (_I, [_P]),
    "orvella_recover": (_I, [_S, _U, ctypes.POINTER(RecoveryReportC)]),
}
# The queued writer's: a library without them still serves every other call.
_QUEUE_SIGNATURES = {
    "orvella_set_queue": (_I, [_P, ctypes.c_uint64, _I]),
}
_WIDE_SIGNATURES = {
    "orvella_open_w": (_I, [_P, ctypes.c_wchar_p, _P]),
    "orvella_recover_w": (_I, [ctypes.c_wchar_p, _U, ctypes.POINTER(RecoveryReportC)]),
}

_lib: Optional[ctypes.CDLL] = None
_path: Optional[str] = None


def load() -> ctypes.CDLL:
    """The loaded library, loading it on first use (raises OSError)."""
    global _lib, _path
    if _lib is not None:
        return _lib
    path = _find()
    # CDLL: every function is cdecl (ORVELLA_CALL), and ctypes releases the
    # GIL around each call.
    dll = ctypes.CDLL(path)
    signatures = dict(_SIGNATURES)
    if sys.platform == "win32":
        signatures.update(_WIDE_SIGNATURES)
    missing = []
    for name, (restype, argtypes) in signatures.items():
        try:
            fn = getattr(dll, name)
        except AttributeError:
            missing.append(name)
            continue
        fn.restype = restype
        fn.argtypes = argtypes
    for name, (restype, argtypes) in _QUEUE_SIGNATURES.items():
        fn = getattr(dll, name, None)
        if fn is not None:
            fn.restype = restype
            fn.argtypes = argtypes
    if missing:
        raise OSError(f"{path} lacks the C interface ({', '.join(missing)}): "
                      "a library older than this package")
    _lib, _path = dll, path
    return dll


def library_path() -> str:
    """The file the library was loaded from."""
    load()
    assert _path is not None
    return _path


class _Lazy:
    """``lib.orvella_x`` loads the library on first attribute access, so
    that importing the package never fails."""

    def __getattr__(self, name: str):  # type: ignore[no-untyped-def]
        return getattr(load(), name)


lib = _Lazy()
