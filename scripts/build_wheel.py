#!/usr/bin/env python3
"""Builds the Python package's wheels into a folder: the pure one, and a
platform wheel for each LIBRARY=TAG given (the shared library it carries
and its platform tag: linux_x86_64, win32, win_amd64).

    scripts/build_wheel.py OUT_DIR [LIBRARY=TAG ...]
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python" / "_backend"))
import orvella_backend  # noqa: E402


def main() -> int:
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    print(out / orvella_backend.build_wheel(str(out)))
    for pair in sys.argv[2:]:
        library, _, tag = pair.rpartition("=")
        if not library or not tag:
            print(f"build_wheel.py: {pair}: give LIBRARY=TAG", file=sys.stderr)
            return 2
        name = orvella_backend.build_wheel(str(out), {"library": library, "platform": tag})
        print(out / name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
