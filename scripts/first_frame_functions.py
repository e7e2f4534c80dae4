#!/usr/bin/env python3
"""Writes cmake/first_frame_functions.txt, the order the Release link lays out the client in.

Runs the client (Release, offscreen, a fresh profile, against the stand-in) under callgrind up to
its first frame, takes every function of the client's own binary that ran, and writes the input
sections they sit in (compiled with -ffunction-sections), followed by the compiled views those
functions belong to and the meta-object tables every registered type reads. The start-up then
maps a compact part of the program instead of pages all over it. Run by first_frame_functions.sh.
"""

import argparse
import os
import re
import select
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_startup  # noqa: E402

# Complete-object constructors and destructors are aliases of the base-object ones, whose names
# the sections carry.
ALIASES = (("C1E", "C2E"), ("D1E", "D2E"), ("C1I", "C2I"))
VIEW = re.compile(r"QmlCacheGeneratedCode\d+_0x5f_\w+?_qml")


def profile(client, env, out, timeout_s):
    """Runs the client under callgrind and ends it at its first frame."""
    argv = ["valgrind", "--tool=callgrind", "--demangle=no", f"--callgrind-out-file={out}", client]
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    pending = b""
    try:
        while True:
            ready, _, _ = select.select([proc.stderr], [], [], timeout_s)
            if not ready:
                raise RuntimeError(f"no first frame within {timeout_s} s")
            chunk = os.read(proc.stderr.fileno(), 65536)
            if not chunk:
                raise RuntimeError("the client ended before its first frame")
            pending += chunk
            *lines, pending = pending.split(b"\n")
            if any(line.startswith(b"qt.scenegraph.time.renderloop\tFrame rendered") for line in lines):
                break
        # SIGTERM lets callgrind write its file.
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def functions_of(callgrind_out, binary):
    """The functions of binary that ran, in the order callgrind lists them."""
    text = subprocess.run(["callgrind_annotate", "--threshold=100", callgrind_out],
                          capture_output=True, text=True, check=True).stdout
    names = []
    pattern = re.compile(r"^\s*[\d,]+\s+\([^)]*\)\s+\?\?\?:(\S+) .*\[" + re.escape(binary) + r"\]$")
    for line in text.splitlines():
        match = pattern.match(line)
        # A bare address is code without a symbol (the program's entry), in no section of ours.
        if match and not match.group(1).startswith("0x"):
            names.append(match.group(1).split("'")[0])  # recursion marks
    return names


def sections(names):
    out = []
    seen = set()

    def add(section):
        if section not in seen:
            seen.add(section)
            out.append(section)

    for name in names:
        variants = {name}
        for complete, base in ALIASES:
            if complete in name:
                variants.add(name.replace(complete, base))
        for variant in sorted(variants):
            if variant.startswith("_GLOBAL__sub_I_") or variant == "main":
                add(".text.startup." + variant)
            elif variant.endswith(".cold"):
                add(".text.unlikely." + variant[:-len(".cold")])
            else:
                add(".text." + variant)
    views = sorted({m.group(0) for name in names for m in [VIEW.search(name)] if m})
    for view in views:
        add(f".rodata._ZN21{view}7qmlDataE")
    add(".rodata.*qt_meta_stringdata*")
    add(".rodata.*qt_meta_data*")
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--standin-url", required=True)
    parser.add_argument("--timeout", type=float, default=300)
    args = parser.parse_args()

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.join(root, args.build_dir)
    client = os.path.join(build, "src", "velmorix")
    seed = os.path.join(build, "tools", "profile_seed", "profile_seed")
    with tempfile.TemporaryDirectory(prefix="first-frame-") as work:
        env = bench_startup.profile_env(root, os.path.join(work, "profile"), args.standin_url, seed)
        out = os.path.join(work, "callgrind.out")
        profile(client, env, out, args.timeout)
        names = functions_of(out, os.path.realpath(client))
    if not names:
        raise RuntimeError("no function of the client was seen")
    target = os.path.join(root, "cmake", "first_frame_functions.txt")
    listed = sections(names)
    with open(target, "w", encoding="utf-8") as handle:
        handle.write("\n".join(listed) + "\n")
    print(f"{len(names)} functions, {len(listed)} sections written to {target}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except RuntimeError as failure:
        print(failure, file=sys.stderr)
        sys.exit(1)
