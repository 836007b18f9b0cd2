#!/usr/bin/env python3
"""Mutation check: puts one-line faults into a scratch copy of the tree, one
at a time, rebuilds it, runs the suites that should notice, and prints the
faults that every suite let through. A tool for finding gaps in the tests,
not a gate: it always exits 0 unless it cannot run at all.

    bash scripts/mutate.sh [--list FILE] [--only WORDS] [--jobs N] [--keep]

The faults are listed in scripts/mutations.txt (see the head of that file);
--only runs those whose name contains any of the words. The scratch copy
and its build live in build/mutate (kept between runs, so that a second run
rebuilds only what changed; --keep leaves the last fault's build there for
a look). The working tree itself is never touched.
"""

from __future__ import annotations

import argparse
import os
import shutil
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional

ROOT = Path(__file__).resolve().parents[1]


@dataclass
class Mutation:
    name: str
    file: str
    tests: str  # ctest -R regular expression
    find: str
    replace: str
    line: int  # of the entry in the list
    why: str = ""


@dataclass
class Outcome:
    mutation: Mutation
    result: str  # killed, SURVIVED, stale, no build, suite broken
    detail: str = ""
    seconds: float = 0.0


def parse_list(path: Path) -> List[Mutation]:
    """Entries of key: value lines separated by blank lines. find and replace
    keep their leading spaces after the ': '; \\n in them is a line break."""
    mutations: List[Mutation] = []
    entry: Dict[str, str] = {}
    start = 0

    def finish() -> None:
        if not entry:
            return
        missing = [k for k in ("name", "file", "tests", "find") if k not in entry]
        if missing:
            sys.exit(f"{path}:{start}: entry without {', '.join(missing)}")
        mutations.append(Mutation(
            name=entry["name"], file=entry["file"], tests=entry["tests"],
            find=entry["find"].replace("\\n", "\n"),
            replace=entry.get("replace", "").replace("\\n", "\n"), line=start,
            why=entry.get("why", "")))
        entry.clear()

    for number, raw in enumerate(path.read_text().splitlines(), 1):
        if raw.startswith("#"):
            continue
        if not raw.strip():
            finish()
            continue
        key, sep, value = raw.partition(": ")
        if not sep and raw.endswith(":"):
            key, value = raw[:-1], ""
        elif not sep:
            sys.exit(f"{path}:{number}: expected 'key: value', got {raw!r}")
        if not entry:
            start = number
        entry[key.strip()] = value
    finish()
    names = [m.name for m in mutations]
    doubles = {n for n in names if names.count(n) > 1}
    if doubles:
        sys.exit(f"{path}: names used twice: {', '.join(sorted(doubles))}")
    return mutations


def run(cmd: List[str], cwd: Path, log: Path, timeout: Optional[float] = None) -> int:
    with open(log, "ab") as out:
        out.write(("\n$ " + " ".join(cmd) + "\n").encode())
        out.flush()
        try:
            return subprocess.run(cmd, cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                                  timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            out.write(b"\n(timed out)\n")
            return 124


def copy_tree(scratch: Path) -> None:
    """The tracked and new (not ignored) files of the working tree, as they
    are now; files that are no longer there are removed from the copy."""
    files = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                           cwd=ROOT, capture_output=True, check=True).stdout.split(b"\0")
    wanted = {f.decode() for f in files if f}
    wanted = {f for f in wanted if (ROOT / f).is_file()}
    for rel in sorted(wanted):
        src, dst = ROOT / rel, scratch / rel
        if dst.exists() and dst.stat().st_size == src.stat().st_size and \
                dst.read_bytes() == src.read_bytes():
            continue
        dst.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(src, dst)
    for path in sorted(scratch.rglob("*"), reverse=True):
        rel = path.relative_to(scratch).as_posix()
        if path.is_file() and rel not in wanted:
            path.unlink()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--list", type=Path, default=ROOT / "scripts" / "mutations.txt")
    parser.add_argument("--only", nargs="*", default=[])
    parser.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 2))
    parser.add_argument("--timeout", type=float, default=900, help="seconds per suite run")
    parser.add_argument("--keep", action="store_true",
                        help="leave the last fault in the scratch copy")
    args = parser.parse_args()

    mutations = parse_list(args.list)
    if args.only:
        mutations = [m for m in mutations if any(w in m.name for w in args.only)]
    if not mutations:
        print("no mutation selected")
        return 0
    work = ROOT / "build" / "mutate"
    scratch, build = work / "src", work / "build"
    log = work / "mutate.log"
    work.mkdir(parents=True, exist_ok=True)
    scratch.mkdir(exist_ok=True)
    log.write_text("")
    print(f"{len(mutations)} faults; scratch copy {scratch}, log {log}", flush=True)
    copy_tree(scratch)

    # The shipped flags, without -Werror: a fault may well warn.
    if run(["cmake", "-S", str(scratch), "-B", str(build), "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
            "-DORVELLA_WERROR=OFF"], scratch, log) != 0:
        print(f"cmake failed; see {log}")
        return 2
    if run(["cmake", "--build", str(build), f"-j{args.jobs}"], scratch, log) != 0:
        print(f"the unchanged tree does not build; see {log}")
        return 2

    def suite(regex: str) -> int:
        return run(["ctest", "--test-dir", str(build), "-R", regex, "-j2", "--timeout",
                    str(int(args.timeout)), "--output-on-failure"], scratch, log,
                   timeout=args.timeout * 3)

    # Each suite once on the unchanged tree: a suite that fails already
    # cannot tell anything.
    baseline: Dict[str, int] = {}
    for regex in sorted({m.tests for m in mutations}):
        started = time.time()
        baseline[regex] = suite(regex)
        state = "passes" if baseline[regex] == 0 else f"FAILS ({baseline[regex]})"
        print(f"  baseline {regex}: {state} in {time.time() - started:.0f} s", flush=True)

    outcomes: List[Outcome] = []
    for m in mutations:
        started = time.time()
        target = scratch / m.file
        text = target.read_text() if target.is_file() else ""
        count = text.count(m.find)
        if count != 1:
            outcomes.append(Outcome(m, "stale", f"the text occurs {count} times in {m.file}"))
        elif baseline[m.tests] != 0:
            outcomes.append(Outcome(m, "suite broken", f"{m.tests} fails without the fault"))
        else:
            with open(log, "a") as out:
                out.write(f"\n==== {m.name}: {m.file}\n- {m.find}\n+ {m.replace}\n")
            target.write_text(text.replace(m.find, m.replace))
            try:
                if run(["cmake", "--build", str(build), f"-j{args.jobs}"], scratch, log) != 0:
                    outcomes.append(Outcome(m, "no build", "the fault does not compile"))
                else:
                    rc = suite(m.tests)
                    outcomes.append(Outcome(m, "killed" if rc != 0 else "SURVIVED",
                                            f"{m.tests}" + (" timed out" if rc == 124 else "")))
            finally:
                if not (args.keep and m is mutations[-1]):
                    target.write_text(text)
        outcomes[-1].seconds = time.time() - started
        o = outcomes[-1]
        print(f"  {o.result:<12} {m.name:<44} {o.detail} ({o.seconds:.0f} s)", flush=True)

    # Leave the scratch build matching the tree.
    if not args.keep:
        run(["cmake", "--build", str(build), f"-j{args.jobs}"], scratch, log)
    survivors = [o for o in outcomes if o.result == "SURVIVED"]
    others = [o for o in outcomes if o.result not in ("killed", "SURVIVED")]
    killed = sum(o.result == "killed" for o in outcomes)
    print(f"\n{killed} of {len(outcomes)} faults caught, {len(survivors)} survived"
          + (f", {len(others)} not run" if others else ""))
    for o in survivors:
        print(f"SURVIVED  {o.mutation.name}  ({o.mutation.file}, {args.list.name}:"
              f"{o.mutation.line}){': ' + o.mutation.why if o.mutation.why else ''}")
    for o in others:
        print(f"{o.result.upper():<9} {o.mutation.name}: {o.detail}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
