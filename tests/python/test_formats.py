"""Every format of the C interface's table, written from Python and read
back by ffprobe/ffmpeg: codec, exact frame count, key frames, and the
decoded pictures and sound identical to the source's."""

from __future__ import annotations

import hashlib
import math
import struct
from dataclasses import dataclass
from pathlib import Path
from typing import List, Optional, Sequence

import pytest

import orvella
from conftest import AviStream, decoded_md5, packet_flags, probe, read_avi

FRAMES = 20
W, H = 320, 240
NTSC = (30000, 1001)
TESTSRC = ["-f", "lavfi", "-i", f"testsrc=size={W}x{H}:rate=30000/1001",
           "-frames:v", str(FRAMES)]


def _sine(rate: int, channels: int) -> List[str]:
    return ["-f", "lavfi", "-i", f"sine=frequency=440:sample_rate={rate}:duration=0.7",
            "-ac", str(channels)]


def _as_given(src: AviStream) -> orvella.Video:
    # The codec's own fourcc, bit count and private data, as its encoder gave them.
    return orvella.Video(src.fourcc, W, H, NTSC, src.bit_count, 0, src.codec_data)


# name: (ffmpeg arguments, description from the source stream, codec ffprobe names)
VIDEO = {
    "mjpeg": (TESTSRC + ["-c:v", "mjpeg", "-q:v", "6"],
              lambda s: orvella.Video.mjpeg(W, H, NTSC), "mjpeg"),
    "h264": (TESTSRC + ["-c:v", "libx264", "-preset", "ultrafast", "-g", "6",
                        "-pix_fmt", "yuv420p"],
             lambda s: orvella.Video.h264(W, H, NTSC), "h264"),
    "ffv1": (TESTSRC + ["-c:v", "ffv1", "-level", "3"], _as_given, "ffv1"),
    "huffyuv": (TESTSRC + ["-c:v", "huffyuv"], _as_given, "huffyuv"),
    "utvideo": (TESTSRC + ["-c:v", "utvideo", "-pix_fmt", "yuv420p"], _as_given, "utvideo"),
    "nv12": (TESTSRC + ["-c:v", "rawvideo", "-pix_fmt", "nv12"],
             lambda s: orvella.Video.nv12(W, H, NTSC), "rawvideo"),
    "yuy2": (TESTSRC + ["-c:v", "rawvideo", "-pix_fmt", "yuyv422"],
             lambda s: orvella.Video.yuy2(W, H, NTSC), "rawvideo"),
    "v210": (TESTSRC + ["-c:v", "v210"], lambda s: orvella.Video.v210(W, H, NTSC), "v210"),
    "dv": (["-f", "lavfi", "-i", "testsrc=size=720x480:rate=30000/1001", "-frames:v", "6",
            "-c:v", "dvvideo", "-pix_fmt", "yuv411p"],
           lambda s: orvella.Video.dv(ntsc=True), "dvvideo"),
}
AUDIO = {
    "alaw": (_sine(8000, 1) + ["-c:a", "pcm_alaw"], orvella.Audio.alaw(1, 8000), "pcm_alaw"),
    "mp3": (_sine(48000, 2) + ["-c:a", "libmp3lame", "-b:a", "128k"],
            orvella.Audio.mp3(2, 48000, 128000), "mp3"),
    "mp3vbr": (_sine(44100, 2) + ["-c:a", "libmp3lame", "-q:a", "5"],
               orvella.Audio.mp3(2, 44100, 128000, vbr=True), "mp3"),
    "ac3": (_sine(48000, 2) + ["-c:a", "ac3", "-b:a", "192k"],
            orvella.Audio.ac3(2, 48000, 192000), "ac3"),
}

# (video, audio names; "pcm" is PCM made here), opendml
CASES = [
    ("mjpeg", ["pcm"], True),
    ("h264", ["mp3"], True),
    ("h264", ["pcm"], False),
    ("ffv1", ["ac3"], True),
    ("huffyuv", ["alaw"], True),
    ("utvideo", ["mp3vbr"], False),
    ("nv12", ["pcm", "alaw"], True),
    ("yuy2", [], True),
    ("v210", [], False),
    ("dv", ["pcm"], False),
    (None, ["mp3vbr"], True),
]


def _pcm(samples: int, channels: int = 2) -> bytes:
    return b"".join(struct.pack("<h", int(math.sin(i / 13.0) * 12000))
                    for i in range(samples * channels))


@dataclass
class AudioPlan:
    desc: object
    packets: List[bytes]
    codec: str
    source: Optional[Path]   # None: PCM made here, checked against its bytes


@pytest.mark.parametrize("video_name,audio_names,opendml", CASES,
                         ids=[f"{v}+{'+'.join(a) or 'none'}-{'odml' if o else 'avi1'}"
                              for v, a, o in CASES])
def test_format_round_trip(sources, tmp_path: Path, video_name: Optional[str],
                           audio_names: Sequence[str], opendml: bool) -> None:
    video_src = None
    video_desc = None
    if video_name:
        args, make, vcodec = VIDEO[video_name]
        video_src = sources(video_name, *args)[0]
        video_desc = make(video_src)
    plans: List[AudioPlan] = []
    for name in audio_names:
        if name == "pcm":
            pcm = _pcm(1601 * FRAMES)
            plans.append(AudioPlan(orvella.PCM(2, 48000, 16),
                                   [pcm[i:i + 6404] for i in range(0, len(pcm), 6404)],
                                   "pcm_s16le", None))
        else:
            args, desc, acodec = AUDIO[name]
            plans.append(AudioPlan(desc, sources(name, *args)[0].packets, acodec,
                                   sources.path[name]))

    out = tmp_path / "out.avi"
    with orvella.Writer(out, video=video_desc, audio=[p.desc for p in plans],
                        opendml=opendml) as w:
        frames = video_src.packets if video_src else []
        steps = max(len(frames), 1)
        sent = [0] * len(plans)
        for i in range(steps):
            if video_src:
                assert w.write(0, frames[i], keyframe=video_src.keys[i]) == 0
            for k, plan in enumerate(plans):
                # Spread each audio stream's chunks evenly over the frames.
                upto = len(plan.packets) * (i + 1) // steps
                for packet in plan.packets[sent[k]:upto]:
                    assert w.write(w.audio_streams[k], packet) == 0
                sent[k] = upto

    info = probe(out)
    streams = info["streams"]
    assert len(streams) == (1 if video_src else 0) + len(plans)
    if video_src:
        v = streams[0]
        assert v["codec_name"] == VIDEO[video_name][2]
        assert int(v["nb_read_frames"]) == len(video_src.packets)
        assert int(v["nb_frames"]) == len(video_src.packets)
        # The file's own index (idx1), and what ffmpeg makes of the file;
        # ffmpeg's H.264 parser finds key frames by itself.
        assert read_avi(out)[0].keys == video_src.keys
        assert packet_flags(out, 0) == video_src.keys
        assert decoded_md5(out, "v:0") == decoded_md5(sources.path[video_name], "v:0")
    for k, plan in enumerate(plans):
        a = streams[w.audio_streams[k]]
        assert a["codec_name"] == plan.codec
        if plan.source is None:
            assert decoded_md5(out, f"a:{k}", "s16le") == \
                hashlib.md5(b"".join(plan.packets)).hexdigest()
        else:
            assert decoded_md5(out, f"a:{k}") == decoded_md5(plan.source, "a:0")
    if video_name == "h264":
        assert not all(video_src.keys), "the source has no delta frames to test"


def test_dropped_frames_keep_the_timeline(sources, tmp_path: Path) -> None:
    frames = sources("mjpeg", *VIDEO["mjpeg"][0])[0].packets[:10]
    out = tmp_path / "dropped.avi"
    with orvella.Writer(out, video=orvella.Video.mjpeg(W, H, NTSC), opendml=False) as w:
        for i, f in enumerate(frames):
            w.write(0, f)
            if i in (3, 7):
                w.write_dropped(0, 2)
    v = probe(out)["streams"][0]
    assert int(v["nb_frames"]) == 14
    assert float(v["duration"]) == pytest.approx(14 * 1001 / 30000, abs=1e-3)


def test_metadata_reaches_readers(sources, tmp_path: Path) -> None:
    frames = sources("mjpeg", *VIDEO["mjpeg"][0])[0].packets[:5]
    out = tmp_path / "tagged.avi"
    try:
        orvella.Writer(tmp_path / "probe.avi", video=orvella.Video.mjpeg(W, H),
                       info={"INAM": "x"}).close()
    except orvella.UnsupportedError as e:
        pytest.skip(f"this library writes no metadata yet: {e}")
    with orvella.Writer(out, video=orvella.Video.mjpeg(W, H, NTSC),
                        audio=[orvella.PCM(2, 48000, 16)],
                        info={"INAM": "Bänder – Übung", "ICMT": "from Python"},
                        stream_names={0: "camera", 1: "desk mic"},
                        field_order="top", aspect=(16, 9)) as w:
        for f in frames:
            w.write(0, f)
            w.write(1, bytes(4 * 1601))
    info = probe(out)
    assert info["format"]["tags"]["title"] == "Bänder – Übung"
    assert info["format"]["tags"]["comment"] == "from Python"
    assert [s["tags"]["title"] for s in info["streams"]] == ["camera", "desk mic"]
    assert info["streams"][0]["display_aspect_ratio"] == "16:9"
