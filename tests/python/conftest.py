"""Shared helpers: the package from this source tree, the library the
build made (ORVELLA_LIBRARY), ffmpeg-made source packets and ffprobe."""

from __future__ import annotations

import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional, Tuple

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))

import orvella  # noqa: E402


def pytest_configure(config: pytest.Config) -> None:
    try:
        orvella.library_path()
    except OSError as e:
        if os.environ.get("ORVELLA_LIBRARY"):
            pytest.exit(f"the library to test does not load: {e}", returncode=1)
        pytest.exit(f"no Orvella library to test ({e}); set ORVELLA_LIBRARY", returncode=0)


def tool(name: str) -> str:
    path = os.environ.get(f"ORVELLA_{name.upper()}", "")
    if not path or path.endswith("NOTFOUND"):
        path = shutil.which(name) or ""
    if not path:
        pytest.skip(f"{name} is not installed")
    return path


def run(*args: str, **kw) -> subprocess.CompletedProcess:
    return subprocess.run(list(args), check=True, capture_output=True, **kw)


def probe(path: Path) -> dict:
    out = run(tool("ffprobe"), "-v", "error", "-count_frames", "-count_packets", "-show_streams",
              "-show_format", "-of", "json", str(path)).stdout
    return json.loads(out)


def packet_flags(path: Path, stream: int = 0) -> List[bool]:
    """Key-frame flags of a stream's non-empty packets, as ffprobe reads them."""
    out = run(tool("ffprobe"), "-v", "error", "-select_streams", str(stream),
              "-show_entries", "packet=flags,size", "-of", "json", str(path)).stdout
    return [p["flags"].startswith("K") for p in json.loads(out)["packets"]
            if int(p["size"]) > 0]


def decoded_md5(path: Path, stream: str, raw_format: Optional[str] = None) -> str:
    """The MD5 of a stream (ffmpeg's "v:0", "a:1", ...) fully decoded by
    ffmpeg, which must report no error on the way."""
    args = [tool("ffmpeg"), "-nostdin", "-v", "error", "-i", str(path), "-map", f"0:{stream}"]
    if raw_format:
        args += ["-f", raw_format, "-"]
        proc = subprocess.run(args, capture_output=True)
        assert proc.returncode == 0 and not proc.stderr, proc.stderr.decode()
        return hashlib.md5(proc.stdout).hexdigest()
    args += ["-f", "md5", "-"]
    proc = subprocess.run(args, capture_output=True)
    assert proc.returncode == 0 and not proc.stderr, proc.stderr.decode()
    return proc.stdout.decode().strip()


# ---- Packets out of an AVI (the sources come from ffmpeg's AVI muxer) ----

@dataclass
class AviStream:
    kind: bytes                      # strh fccType: b"vids" or b"auds"
    handler: bytes
    strf: bytes
    packets: List[bytes] = field(default_factory=list)
    keys: List[bool] = field(default_factory=list)

    @property
    def codec_data(self) -> bytes:
        return self.strf[40:] if self.kind == b"vids" else b""

    @property
    def bit_count(self) -> int:
        return struct.unpack_from("<H", self.strf, 14)[0]

    @property
    def fourcc(self) -> int:
        return struct.unpack_from("<I", self.strf, 16)[0]


def read_avi(path: Path) -> List[AviStream]:
    """Streams, their format and every data chunk of a small AVI (all its
    RIFFs), with key flags from idx1 where there is one."""
    data = Path(path).read_bytes()
    streams: List[AviStream] = []
    idx1: List[Tuple[bytes, int]] = []

    def walk(start: int, end: int) -> None:
        pos = start
        while pos + 8 <= end:
            cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
            body = pos + 8
            if cid in (b"RIFF", b"LIST"):
                kind = data[body:body + 4]
                if kind == b"strl":
                    streams.append(AviStream(b"", b"", b""))
                walk(body + 4, body + size)
            elif cid == b"strh":
                streams[-1].kind, streams[-1].handler = data[body:body + 4], data[body + 4:body + 8]
            elif cid == b"strf":
                streams[-1].strf = data[body:body + size]
            elif cid == b"idx1":
                for e in range(body, body + size - 15, 16):
                    idx1.append((data[e:e + 4], struct.unpack_from("<I", data, e + 4)[0]))
            elif cid[:2].isdigit() and cid[2:] in (b"dc", b"db", b"wb"):
                s = streams[int(cid[:2])]
                s.packets.append(data[body:body + size])
                s.keys.append(True)
            pos = body + size + (size & 1)

    walk(0, len(data))
    per_stream: Dict[int, List[bool]] = {}
    for cid, flags in idx1:
        if cid[:2].isdigit() and cid[2:] in (b"dc", b"db", b"wb"):
            per_stream.setdefault(int(cid[:2]), []).append(bool(flags & 0x10))
    for n, keys in per_stream.items():
        if len(keys) == len(streams[n].keys):
            streams[n].keys = keys
    return streams


@pytest.fixture(scope="session")
def sources(tmp_path_factory: pytest.TempPathFactory):
    """ffmpeg-encoded sources, made once per session, by name."""
    directory = tmp_path_factory.mktemp("sources")
    made: Dict[str, Path] = {}

    def get(name: str, *ffmpeg_args: str) -> List[AviStream]:
        if name not in made:
            out = directory / f"{name}.avi"
            run(tool("ffmpeg"), "-nostdin", "-v", "error", *ffmpeg_args, "-f", "avi",
                "-y", str(out))
            made[name] = out
        return read_avi(made[name])

    get.path = made  # type: ignore[attr-defined]
    return get
