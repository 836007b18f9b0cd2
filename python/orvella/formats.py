"""Stream descriptions: what a :class:`orvella.Writer` is told about its
video and audio before the first chunk.
"""

from __future__ import annotations

import enum
import struct
from dataclasses import dataclass, field
from fractions import Fraction
from typing import Optional, Tuple, Union

__all__ = ["VideoType", "FieldOrder", "Video", "PCM", "Audio", "fourcc",
           "Rate", "FourCC"]

Rate = Union[Tuple[int, int], Fraction, int]
FourCC = Union[str, bytes, int]

WAVE_FORMAT_PCM = 0x0001
WAVE_FORMAT_ALAW = 0x0006
WAVE_FORMAT_MULAW = 0x0007
WAVE_FORMAT_MPEGLAYER3 = 0x0055
WAVE_FORMAT_DOLBY_AC3 = 0x2000


class VideoType(enum.IntEnum):
    """The video formats of the C++ interface (``ORVELLA_TYPE_*``); a file
    described with one of them is byte for byte the C++ interface's file."""

    DV = 1
    YUY2 = 2
    RGB24 = 3
    RGB32 = 4
    UYVY = 5
    YV12 = 6


class FieldOrder(enum.IntEnum):
    """The field order stored in the video properties ("vprp")."""

    PROGRESSIVE = 0
    TOP_FIRST = 1
    BOTTOM_FIRST = 2


def fourcc(code: FourCC) -> int:
    """A four-character code as the file stores it (little-endian);
    0 stands for uncompressed RGB. Shorter strings are padded with spaces
    ("dvsd", "H264", "avc1", "ULY0")."""
    if isinstance(code, int):
        if not 0 <= code <= 0xFFFFFFFF:
            raise ValueError(f"fourcc {code:#x} is not 32 bits")
        return code
    raw = code.encode("ascii") if isinstance(code, str) else bytes(code)
    if not 1 <= len(raw) <= 4:
        raise ValueError(f"fourcc {code!r} is not one to four characters")
    return int.from_bytes(raw.ljust(4, b" "), "little")


def _rational(rate: Rate) -> Tuple[int, int]:
    if isinstance(rate, tuple):
        num, den = rate
        if not isinstance(num, int) or not isinstance(den, int):
            raise TypeError("rate is a pair of integers, e.g. (30000, 1001); "
                            "use a Fraction for other values")
    elif isinstance(rate, Fraction):
        num, den = rate.numerator, rate.denominator
    elif isinstance(rate, int):
        num, den = rate, 1
    else:
        raise TypeError("rate is (numerator, denominator), a Fraction or an int")
    if num <= 0 or den <= 0 or num > 0xFFFFFFFF or den > 0xFFFFFFFF:
        raise ValueError(f"frame rate {num}/{den} is not a positive 32-bit rational")
    return int(num), int(den)


@dataclass(frozen=True)
class Video:
    """The video stream (stream 0 of the file).

    fourcc: biCompression, e.g. "MJPG", "H264", "NV12"; 0 for RGB.
    height: negative for top-down RGB, as in a BITMAPINFOHEADER.
    rate: frames per second as (numerator, denominator), e.g. (30000, 1001).
    image_size: bytes of every frame, 0 when frames vary (compressed).
    codec_data: bytes placed after the BITMAPINFOHEADER (H.264 avcC,
    FFV1's configuration record, HuffYUV's tables).

    The class methods build the common cases; :meth:`of_type` and
    :meth:`dv` give the C++ interface's formats.
    """

    fourcc: FourCC = "MJPG"
    width: int = 0
    height: int = 0
    rate: Rate = (30000, 1001)
    bit_count: int = 24
    image_size: int = 0
    codec_data: bytes = b""
    type: Optional[VideoType] = None
    ntsc: bool = True

    def __post_init__(self) -> None:
        object.__setattr__(self, "rate", _rational(self.rate))
        object.__setattr__(self, "codec_data", bytes(self.codec_data))
        if self.type is not None:
            object.__setattr__(self, "type", VideoType(self.type))
        fourcc(self.fourcc)  # refuse a bad code now rather than at open

    @property
    def fourcc_code(self) -> int:
        """The fourcc as the 32-bit number of the file."""
        return fourcc(self.fourcc)

    # -- The C++ interface's formats (fixed rate: NTSC 30000/1001 or PAL 25).
    @classmethod
    def of_type(cls, type: VideoType, width: int, height: int,
                ntsc: bool = True) -> "Video":
        """One of the C++ interface's formats (ORVELLA_TYPE_*)."""
        return cls(fourcc=0, width=width, height=height,
                   rate=(30000, 1001) if ntsc else (25, 1),
                   type=VideoType(type), ntsc=ntsc)

    @classmethod
    def dv(cls, ntsc: bool = True) -> "Video":
        """DV ("dvsd"): 720x480 at 30000/1001 (NTSC) or 720x576 at 25."""
        return cls.of_type(VideoType.DV, 720, 480 if ntsc else 576, ntsc)

    # -- Common fourccs with any rate.
    @classmethod
    def mjpeg(cls, width: int, height: int, rate: Rate = (30000, 1001)) -> "Video":
        """Motion JPEG: one JPEG image per frame, every frame a key frame."""
        return cls("MJPG", width, height, rate, 24)

    @classmethod
    def h264(cls, width: int, height: int, rate: Rate = (30000, 1001),
             codec_data: bytes = b"", fourcc: FourCC = "H264") -> "Video":
        """H.264. With fourcc "H264" frames are Annex B access units (start
        codes, SPS/PPS in band); with "avc1" they are length-prefixed and
        codec_data is the avcC record."""
        return cls(fourcc, width, height, rate, 24, 0, codec_data)

    @classmethod
    def hevc(cls, width: int, height: int, rate: Rate = (30000, 1001),
             codec_data: bytes = b"") -> "Video":
        """H.265 / HEVC as Annex B access units ("HEVC")."""
        return cls("HEVC", width, height, rate, 24, 0, codec_data)

    @classmethod
    def nv12(cls, width: int, height: int, rate: Rate = (30000, 1001)) -> "Video":
        """Raw 4:2:0 NV12: the Y plane, then interleaved U/V at half size."""
        return cls("NV12", width, height, rate, 12, width * height * 3 // 2)

    @classmethod
    def yuy2(cls, width: int, height: int, rate: Rate = (30000, 1001)) -> "Video":
        """Raw packed 4:2:2 Y0 U Y1 V (any rate; the fixed-rate C++
        format is ``of_type(VideoType.YUY2, ...)``)."""
        return cls("YUY2", width, height, rate, 16, width * height * 2)

    @classmethod
    def uyvy(cls, width: int, height: int, rate: Rate = (30000, 1001)) -> "Video":
        """Raw packed 4:2:2 U Y0 V Y1."""
        return cls("UYVY", width, height, rate, 16, width * height * 2)

    @classmethod
    def v210(cls, width: int, height: int, rate: Rate = (30000, 1001)) -> "Video":
        """Raw 10-bit 4:2:2: groups of 6 pixels in 16 bytes, each line
        padded to a multiple of 48 pixels (128 bytes)."""
        stride = (width + 47) // 48 * 128
        return cls("v210", width, height, rate, 20, stride * height)

    @classmethod
    def p010(cls, width: int, height: int, rate: Rate = (30000, 1001)) -> "Video":
        """Raw 10-bit 4:2:0 in 16-bit words: Y plane, then interleaved U/V."""
        return cls("P010", width, height, rate, 24, width * height * 3)

    @classmethod
    def rgb(cls, width: int, height: int, rate: Rate = (30000, 1001),
            bit_count: int = 24, top_down: bool = False) -> "Video":
        """Uncompressed BGR (24) or BGRA (32) bits, bottom-up unless
        top_down; each row padded to a multiple of 4 bytes, as readers
        expect (the library refuses packed rows)."""
        return cls(0, width, -height if top_down else height, rate, bit_count,
                   (width * bit_count + 31) // 32 * 4 * height)


@dataclass(frozen=True)
class PCM:
    """A PCM audio stream: the C interface's orvella_desc_add_pcm.

    chunk_rate: chunks per 1000 seconds the host will write, 0 for one per
    video frame; it sizes the room the indexes need.
    """

    channels: int = 2
    rate: int = 48000
    bits: int = 16
    chunk_rate: int = 0

    @property
    def block_align(self) -> int:
        """Bytes of one sample frame (all channels)."""
        return self.channels * ((self.bits + 7) // 8)


def _waveformatex(tag: int, channels: int, rate: int, avg_bytes: int,
                  block_align: int, bits: int, extra: bytes = b"") -> bytes:
    return struct.pack("<HHIIHHH", tag, channels, rate, avg_bytes, block_align,
                       bits, len(extra)) + extra


@dataclass(frozen=True)
class Audio:
    """Any audio stream, described by its WAVEFORMATEX (18 + cbSize bytes)
    or WAVEFORMATEXTENSIBLE (40 bytes) as the file stores it.

    frame_samples: 0 for a constant-rate stream whose chunks hold whole
    blocks of nBlockAlign bytes (PCM, A-law, mu-law, CBR MP3, AC-3);
    otherwise the samples in one compressed frame (1152 for MP3, 1536 for
    AC-3) and every chunk written holds exactly one frame (VBR).
    """

    format: bytes = field(default=b"")
    frame_samples: int = 0
    chunk_rate: int = 0

    def __post_init__(self) -> None:
        object.__setattr__(self, "format", bytes(self.format))

    @classmethod
    def waveformatex(cls, tag: int, channels: int, rate: int, avg_bytes_per_sec: int,
                     block_align: int, bits: int, extra: bytes = b"",
                     frame_samples: int = 0, chunk_rate: int = 0) -> "Audio":
        """Any WAVEFORMATEX from its fields; extra follows cbSize."""
        return cls(_waveformatex(tag, channels, rate, avg_bytes_per_sec,
                                 block_align, bits, extra),
                   frame_samples, chunk_rate)

    @classmethod
    def alaw(cls, channels: int = 1, rate: int = 8000, chunk_rate: int = 0) -> "Audio":
        """G.711 A-law, 8 bits a sample."""
        return cls.waveformatex(WAVE_FORMAT_ALAW, channels, rate, rate * channels,
                                channels, 8, chunk_rate=chunk_rate)

    @classmethod
    def mulaw(cls, channels: int = 1, rate: int = 8000, chunk_rate: int = 0) -> "Audio":
        """G.711 mu-law, 8 bits a sample."""
        return cls.waveformatex(WAVE_FORMAT_MULAW, channels, rate, rate * channels,
                                channels, 8, chunk_rate=chunk_rate)

    @classmethod
    def mp3(cls, channels: int = 2, rate: int = 48000, bitrate: int = 128000,
            vbr: bool = False, chunk_rate: int = 0) -> "Audio":
        """MPEG audio layer III (MPEGLAYER3WAVEFORMAT). CBR: chunks of any
        whole bytes; vbr=True: exactly one MP3 frame per chunk."""
        frame = 1152 if rate >= 32000 else 576
        # wID MPEGLAYER3_ID_MPEG, fdwFlags PADDING_OFF, nBlockSize the bytes
        # of one frame without padding, one frame per block, LAME's delay.
        frame_bytes = frame // 8 * bitrate // rate
        extra = struct.pack("<HIHHH", 1, 2, frame_bytes, 1, 1393)
        return cls.waveformatex(WAVE_FORMAT_MPEGLAYER3, channels, rate,
                                bitrate // 8, frame if vbr else 1, 0, extra,
                                frame if vbr else 0, chunk_rate)

    @classmethod
    def ac3(cls, channels: int = 2, rate: int = 48000, bitrate: int = 192000,
            chunk_rate: int = 0) -> "Audio":
        """Dolby AC-3 at a constant bit rate; chunks hold whole AC-3 frames
        (1536 samples each)."""
        return cls.waveformatex(WAVE_FORMAT_DOLBY_AC3, channels, rate,
                                bitrate // 8, 1, 0, chunk_rate=chunk_rate)

    @classmethod
    def pcm_float(cls, channels: int = 2, rate: int = 48000,
                  chunk_rate: int = 0) -> "Audio":
        """32-bit IEEE float PCM (WAVE_FORMAT_IEEE_FLOAT)."""
        return cls.waveformatex(0x0003, channels, rate, rate * channels * 4,
                                channels * 4, 32, chunk_rate=chunk_rate)
