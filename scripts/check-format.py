#!/usr/bin/env python3
"""Fails when a product or test source differs from the project's .clang-format.

    check-format.py TOP [CLANG_FORMAT]

Lists each file that differs; `clang-format -i FILE` mends it."""
import os, subprocess, sys


def product_folders():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "folders.txt"), encoding="utf-8") as f:
        return [name for line in f if not line.startswith("#") for name in line.split()]


FOLDERS = product_folders() + ["tests", "bench", "fuzz"]


def sources(top):
    for folder in FOLDERS:
        for root, _, names in os.walk(os.path.join(top, folder)):
            for name in sorted(names):
                if name.endswith((".cpp", ".h")):
                    yield os.path.join(root, name)


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else "."
    tool = sys.argv[2] if len(sys.argv) > 2 else "clang-format"
    differ = []
    files = sorted(sources(top))
    for start in range(0, len(files), 100):
        batch = files[start:start + 100]
        result = subprocess.run([tool, "--dry-run", "--style=file", *batch],
                                capture_output=True, text=True)
        if result.returncode != 0 and not result.stderr:
            print(f"{tool} failed with status {result.returncode}")
            return 1
        for line in result.stderr.splitlines():
            if ": warning: code should be clang-formatted" in line or ": error: code should be" in line:
                differ.append(os.path.relpath(line.split(":", 1)[0], top))
    for path in sorted(set(differ)):
        print(f"{path}: differs from .clang-format")
    print(f"format: {len(files)} files, {len(set(differ))} differ")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
