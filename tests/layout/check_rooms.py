#!/usr/bin/env python3
"""Fails when a folder of the program includes a folder above it: the rooms, bottom up,
each using only rooms below it, so no room is caught in a circle with another."""
import os
import re
import sys

# Bottom up. A file belongs to the longest room its folder starts with.
ROOMS = [
    "platform",
    "updater/qnvcommon",
    "common/helpers",
    "common/data",
    "common/dialogs",
    "devices",
    "settings",
    "reports",
    "sales/dialogs",
    "sales/basket",
    "sales/payment",
    "sales/bill/printouts",
    "sales/bill",
    "sales/tables",
    "sales/main",
    "updater",
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def room_of(path):
    folder = os.path.dirname(path)
    best = None
    for r in ROOMS:
        if folder == r or folder.startswith(r + "/"):
            if best is None or len(r) > len(best):
                best = r
    return best


def main(source_dir):
    rank = {r: i for i, r in enumerate(ROOMS)}
    faults = []
    for top in sorted({r.split("/")[0] for r in ROOMS}):
        for folder, _, files in os.walk(os.path.join(source_dir, top)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h", ".inc")):
                    continue
                path = os.path.relpath(os.path.join(folder, name), source_dir)
                own = room_of(path)
                if own is None:
                    faults.append(f"{path}: in no room")
                    continue
                with open(os.path.join(source_dir, path), encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for included in INCLUDE.findall(text):
                    other = room_of(included)
                    if other is not None and rank[other] > rank[own]:
                        faults.append(f"{path}: {own} includes {included} of {other}, a room above it")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")))
