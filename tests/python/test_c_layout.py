"""The package's ctypes structures against the C header: a C compiler says
the size of each struct and the offset of each field, and ctypes must
agree, or a call would read and write the wrong bytes."""

from __future__ import annotations

import ctypes
import inspect
import shutil
import subprocess
from pathlib import Path
from typing import Dict, List, Tuple

import pytest

import orvella
from conftest import ROOT


def _c_structures() -> List[Tuple[str, type]]:
    """Every ctypes.Structure of the package that names its C struct
    (its docstring starts with orvella_...)."""
    found: Dict[str, type] = {}
    for module_name in ("orvella._lib", "orvella.writer", "orvella.recover",
                        "orvella.parts"):
        module = __import__(module_name, fromlist=["_"])
        for _, cls in inspect.getmembers(module, inspect.isclass):
            if issubclass(cls, ctypes.Structure) and cls is not ctypes.Structure:
                first = (cls.__doc__ or "").split()
                if first and first[0].startswith("orvella_"):
                    found[first[0].rstrip(",.:")] = cls
    return sorted(found.items())


def test_every_structure_matches_the_header(tmp_path: Path) -> None:
    cc = shutil.which("cc") or shutil.which("gcc")
    if not cc:
        pytest.skip("no C compiler")
    structures = _c_structures()
    assert structures, "no ctypes structure names its C struct"
    lines = ['#include <stdio.h>', '#include <stddef.h>', '#include "orvella_c.h"',
             'int main(void) {']
    expected = []
    for c_name, cls in structures:
        lines.append(f'  printf("%s %lu\\n", "{c_name}", (unsigned long)sizeof({c_name}));')
        expected.append(f"{c_name} {ctypes.sizeof(cls)}")
        for field in cls._fields_:
            name = field[0]
            lines.append(f'  printf("%s.%s %lu\\n", "{c_name}", "{name}", '
                         f'(unsigned long)offsetof({c_name}, {name}));')
            expected.append(f"{c_name}.{name} {getattr(cls, name).offset}")
    lines += ["  return 0;", "}"]
    source = tmp_path / "layout.c"
    source.write_text("\n".join(lines) + "\n")
    program = tmp_path / "layout"
    subprocess.run([cc, "-std=c89", "-I", str(ROOT / "include"), str(source), "-o",
                    str(program)], check=True, capture_output=True)
    actual = subprocess.run([str(program)], check=True, capture_output=True,
                            text=True).stdout.splitlines()
    assert actual == expected
