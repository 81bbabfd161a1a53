#!/usr/bin/env python3
"""Fails when a product folder includes a header of a folder above it.

The folders stand in layers, lowest first; a file may include headers of its
own folder and of folders in lower layers only."""
import os, re, sys


def read_layers(path):
    """The layers of scripts/folders.txt: one line each, lowest first."""
    with open(path, encoding="utf-8") as f:
        lines = (line.split("#")[0].split() for line in f)
        return [line for line in lines if line]

LAYERS = read_layers(os.path.join(os.path.dirname(os.path.abspath(__file__)), "folders.txt"))
RANK = {folder: i for i, layer in enumerate(LAYERS) for folder in layer}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z]+)/[^"]+"', re.M)

def main():
    top = sys.argv[1] if len(sys.argv) > 1 else "."
    wrong = []
    for folder, rank in sorted(RANK.items()):
        for root, _, names in os.walk(os.path.join(top, folder)):
            for name in sorted(names):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(root, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for target in INCLUDE.findall(f.read()):
                        if target in RANK and target != folder and RANK[target] >= rank:
                            wrong.append(f"{os.path.relpath(path, top)} includes {target}/")
    for line in wrong:
        print(line)
    print("folder order: " + " < ".join(", ".join(layer) for layer in LAYERS)
          + (f": {len(wrong)} includes against it" if wrong else ": held"))
    return 1 if wrong else 0

if __name__ == "__main__":
    sys.exit(main())
