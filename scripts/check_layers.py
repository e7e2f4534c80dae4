#!/usr/bin/env python3
"""Fails on any include in src/ that reaches a higher layer, naming the file and line.

Folders are layers; a file includes only from its own layer or below."""
import os
import re
import sys

# From the bottom. Folders on one line form one layer.
LAYERS = [
    ["core"],
    ["platform"],
    ["api"],
    ["vpn"],
    ["account", "store", "content", "config"],
    ["ui"],
    ["desktop"],
    ["screens"],
    ["app"],
]

RANK = {folder: level for level, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def main(root):
    src = os.path.join(root, "src")
    problems = []
    for directory, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, src)
            top = relative.split(os.sep)[0]
            if top not in RANK:
                if os.sep in relative:
                    problems.append(f"src/{relative}: folder '{top}' has no layer in scripts/check_layers.py")
                continue
            with open(path, encoding="utf-8", errors="replace") as handle:
                for number, line in enumerate(handle, 1):
                    match = INCLUDE.match(line)
                    if not match or "/" not in match.group(1):
                        continue
                    target = match.group(1).split("/")[0]
                    if target in RANK and RANK[target] > RANK[top]:
                        problems.append(f"src/{relative}:{number}: includes {match.group(1)} from a higher layer")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) run upward; allowed order: "
              + " <- ".join("/".join(f) for f in LAYERS))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
