"""A PEP 517 build backend of the standard library alone.

The package is pure Python, so a wheel is a zip of its files and a few
lines of metadata; doing that here spares `pip install .` a download of
setuptools, which offline machines cannot make.
"""

from __future__ import annotations

import base64
import hashlib
import io
import os
import tarfile
import zipfile
from pathlib import Path
from typing import Dict, List, Optional, Tuple

try:
    import tomllib
except ImportError:  # Python before 3.11
    tomllib = None  # type: ignore[assignment]

ROOT = Path(__file__).resolve().parent.parent
PACKAGE = "orvella"
TAG = "py3-none-any"


def _project() -> Dict[str, str]:
    text = (ROOT / "pyproject.toml").read_text(encoding="utf-8")
    if tomllib is not None:
        return tomllib.loads(text)["project"]
    # Enough of TOML for the [project] table's plain strings.
    project: Dict[str, str] = {}
    section = ""
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("["):
            section = line.strip("[]")
        elif section == "project" and "=" in line:
            key, _, value = line.partition("=")
            value = value.strip()
            if value.startswith('"'):
                project[key.strip()] = value.strip('"')
    return project


def _names() -> Tuple[str, str]:
    p = _project()
    return p["name"], p["version"]


def _license() -> str:
    value = _project().get("license", "")
    if isinstance(value, dict):
        return str(value.get("text", ""))
    return str(value)


def _metadata() -> str:
    p = _project()
    lines = ["Metadata-Version: 2.1", f"Name: {p['name']}", f"Version: {p['version']}",
             f"Summary: {p.get('description', '')}"]
    if _license():
        lines.append(f"License: {_license()}")
        lines.append("License-File: LICENSE")
    if "requires-python" in p:
        lines.append(f"Requires-Python: {p['requires-python']}")
    for c in p.get("classifiers", []):  # type: ignore[union-attr]
        lines.append(f"Classifier: {c}")
    readme = ROOT / "README.md"
    if readme.is_file():
        lines.append("Description-Content-Type: text/markdown")
        return "\n".join(lines) + "\n\n" + readme.read_text(encoding="utf-8")
    return "\n".join(lines) + "\n"


def _package_files() -> List[Path]:
    files = []
    for path in sorted((ROOT / PACKAGE).rglob("*")):
        if path.is_file() and "__pycache__" not in path.parts and path.suffix != ".pyc":
            files.append(path)
    return files


def _dist_info() -> str:
    name, version = _names()
    return f"{name}-{version}.dist-info"


def _wheel_text(tag: str = TAG) -> str:
    return ("Wheel-Version: 1.0\nGenerator: orvella_backend\n"
            f"Root-Is-Purelib: {'true' if tag == TAG else 'false'}\nTag: {tag}\n")


def _license_file() -> List[Tuple[str, bytes]]:
    # The source tree's LICENSE, or the copy an sdist carries.
    for path in (ROOT.parent / "LICENSE", ROOT / "LICENSE"):
        if path.is_file():
            return [(f"{_dist_info()}/LICENSE", path.read_bytes())]
    return []


def _write_wheel(directory: str, entries: List[Tuple[str, bytes]], tag: str = TAG) -> str:
    name, version = _names()
    filename = f"{name}-{version}-{tag}.whl"
    dist = _dist_info()
    entries = entries + _license_file() + [
        (f"{dist}/METADATA", _metadata().encode("utf-8")),
        (f"{dist}/WHEEL", _wheel_text(tag).encode("utf-8")),
        (f"{dist}/top_level.txt", f"{PACKAGE}\n".encode("utf-8")),
    ]
    record = io.StringIO()
    with zipfile.ZipFile(os.path.join(directory, filename), "w", zipfile.ZIP_DEFLATED) as z:
        for arcname, data in entries:
            z.writestr(zipfile.ZipInfo(arcname, date_time=(2020, 1, 1, 0, 0, 0)), data)
            digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
            record.write(f"{arcname},sha256={digest.decode('ascii')},{len(data)}\n")
        record.write(f"{dist}/RECORD,,\n")
        z.writestr(zipfile.ZipInfo(f"{dist}/RECORD", date_time=(2020, 1, 1, 0, 0, 0)),
                   record.getvalue())
    return filename


# ---- PEP 517 ------------------------------------------------------------

def get_requires_for_build_wheel(config_settings: Optional[dict] = None) -> List[str]:
    return []


def get_requires_for_build_sdist(config_settings: Optional[dict] = None) -> List[str]:
    return []


def get_requires_for_build_editable(config_settings: Optional[dict] = None) -> List[str]:
    return []


def prepare_metadata_for_build_wheel(metadata_directory: str,
                                     config_settings: Optional[dict] = None) -> str:
    dist = Path(metadata_directory) / _dist_info()
    dist.mkdir(parents=True, exist_ok=True)
    (dist / "METADATA").write_text(_metadata(), encoding="utf-8")
    (dist / "WHEEL").write_text(_wheel_text(), encoding="utf-8")
    return dist.name


prepare_metadata_for_build_editable = prepare_metadata_for_build_wheel


def build_wheel(wheel_directory: str, config_settings: Optional[dict] = None,
                metadata_directory: Optional[str] = None) -> str:
    """A pure wheel; with the settings ``library=PATH`` and ``platform=TAG``
    (linux_x86_64, win32, win_amd64) a wheel of that platform that carries
    the shared library in ``orvella/_native/``, where the package looks
    first."""
    entries = [(p.relative_to(ROOT).as_posix(), p.read_bytes()) for p in _package_files()]
    settings = config_settings or {}
    library, platform = settings.get("library"), settings.get("platform")
    if not library and not platform:
        return _write_wheel(wheel_directory, entries)
    if not library or not platform:
        raise ValueError("a platform wheel needs both library=PATH and platform=TAG")
    names = {"win32": "orvella.dll", "win_amd64": "orvella.dll"}
    name = names.get(platform, "liborvella.so.1")
    entries.append((f"{PACKAGE}/_native/{name}", Path(library).read_bytes()))
    return _write_wheel(wheel_directory, entries, f"py3-none-{platform}")


def build_editable(wheel_directory: str, config_settings: Optional[dict] = None,
                   metadata_directory: Optional[str] = None) -> str:
    # A .pth line puts this source folder on sys.path.
    return _write_wheel(wheel_directory, [(f"__editable__.{PACKAGE}.pth",
                                           (str(ROOT) + "\n").encode("utf-8"))])


def build_sdist(sdist_directory: str, config_settings: Optional[dict] = None) -> str:
    name, version = _names()
    base = f"{name}-{version}"
    filename = f"{base}.tar.gz"
    files = [ROOT / "pyproject.toml", ROOT / "_backend" / "orvella_backend.py"]
    files += [p for p in (ROOT / "README.md",) if p.is_file()]
    files += _package_files()
    with tarfile.open(os.path.join(sdist_directory, filename), "w:gz") as tar:
        for path in files:
            tar.add(path, arcname=f"{base}/{path.relative_to(ROOT).as_posix()}")
        for arcname, data in _license_file():
            license_info = tarfile.TarInfo(f"{base}/LICENSE")
            license_info.size = len(data)
            tar.addfile(license_info, io.BytesIO(data))
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        data = _metadata().encode("utf-8")
        info.size = len(data)
        tar.addfile(info, io.BytesIO(data))
    return filename
