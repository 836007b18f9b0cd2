"""`pip install .` offline into a fresh virtual environment, and the
installed package finding the library by itself in its prefix."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import orvella
from conftest import ROOT, probe

SCRIPT = r"""
import sys, orvella
print(orvella.__file__)
print(orvella.library_path())
with orvella.Writer(sys.argv[1], video=orvella.Video.nv12(32, 16)) as w:
    for i in range(3):
        w.write(0, bytes([i]) * 768)
"""


def test_pip_install_offline_into_a_venv(tmp_path: Path) -> None:
    try:
        __import__("pip")  # the venv borrows the system's pip
    except ImportError:
        pytest.skip("pip is not installed (python3-pip)")
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", "--system-site-packages",
                    str(venv)], check=True)
    python = venv / "bin" / "python"
    # No index at all: the build needs nothing but the standard library.
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    env.pop("PYTHONPATH", None)
    subprocess.run([str(python), "-m", "pip", "install", "-q", "."], cwd=ROOT / "python",
                   env=env, check=True)
    assert not (ROOT / "python" / "build").exists()

    run_dir = tmp_path / "elsewhere"
    run_dir.mkdir()
    out = run_dir / "installed.avi"
    lines = subprocess.run([str(python), "-c", SCRIPT, str(out)], cwd=run_dir, env=env,
                           check=True, capture_output=True, text=True).stdout.split("\n")
    assert Path(lines[0]).is_relative_to(venv)
    assert Path(lines[1]).samefile(orvella.library_path())
    assert int(probe(out)["streams"][0]["nb_read_frames"]) == 3

    # The library installed into the same prefix is found without help.
    build = os.environ.get("ORVELLA_BUILD_DIR")
    if build:
        subprocess.run([os.environ.get("ORVELLA_CMAKE", "cmake"), "--install", build,
                        "--prefix", str(venv)], check=True, capture_output=True)
    else:  # as cmake --install places it
        shutil.copy(orvella.library_path(), venv / "lib" / "liborvella.so.1")
    env.pop("ORVELLA_LIBRARY", None)
    lines = subprocess.run([str(python), "-c", SCRIPT, str(out)], cwd=run_dir, env=env,
                           check=True, capture_output=True, text=True).stdout.split("\n")
    assert Path(lines[1]).samefile(venv / "lib" / "liborvella.so.1")


def test_numpy_example_runs_as_written(tmp_path: Path) -> None:
    pytest.importorskip("numpy")
    out = tmp_path / "example.avi"
    env = dict(os.environ, PYTHONPATH=str(ROOT / "python"))
    subprocess.run([sys.executable, str(ROOT / "python" / "examples" / "numpy_capture.py"),
                    str(out)], env=env, check=True, capture_output=True)
    v, a = probe(out)["streams"]
    assert (v["codec_name"], int(v["nb_read_frames"])) == ("rawvideo", 90)
    assert a["codec_name"] == "pcm_s16le"
    assert int(a["nb_frames"]) == 90 * 48000 * 1001 // 30000  # samples


def test_readme_snippet_runs_as_written(tmp_path: Path) -> None:
    pytest.importorskip("numpy")
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    section = readme.split("## Python: the orvella package", 1)[1]
    snippet = section.split("```python\n", 1)[1].split("```", 1)[0]
    out = tmp_path / "snippet.avi"
    snippet = snippet.replace("/tmp/snippet.avi", str(out))
    exec(compile(snippet, "README.md", "exec"), {})
    v, a = probe(out)["streams"]
    assert int(v["nb_frames"]) == 32 and int(v["nb_read_packets"]) == 30


def test_sources_find_the_build_tree(tmp_path: Path) -> None:
    import ctypes.util
    build = os.environ.get("ORVELLA_BUILD_DIR")
    if not build or not Path(build).resolve().is_relative_to(ROOT / "build"):
        pytest.skip("no build tree under build/ next to the sources")
    if ctypes.util.find_library("orvella"):
        pytest.skip("an installed library comes first")
    env = dict(os.environ, PYTHONPATH=str(ROOT / "python"))
    env.pop("ORVELLA_LIBRARY", None)
    found = subprocess.run([sys.executable, "-c", "import orvella; print(orvella.library_path())"],
                           cwd=tmp_path, env=env, check=True, capture_output=True,
                           text=True).stdout.strip()
    assert Path(found).resolve().is_relative_to(ROOT / "build")
