#!/usr/bin/python3
"""Runs one theme of a Qt Test executable's functions, so CTest can run the
themes of a long executable side by side, or checks the themes.

Usage:
  test-group.py <executable> <theme> <theme>=<regex> [<theme>=<regex> ...]
      runs the functions whose names match the theme's regex (the whole name);
  test-group.py <executable> --check <theme>=<regex> [...]
      fails unless every test function of the executable is in exactly one
      theme and every theme has one, so a new function can't be left out.
"""

import os
import re
import subprocess
import sys


def functions(executable):
    done = subprocess.run([executable, "-functions"], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)
    if done.returncode != 0:
        sys.stderr.write(done.stderr.decode("utf-8", "replace"))
        sys.exit("%s -functions ended with %d" % (executable, done.returncode))
    names = [line.strip() for line in done.stdout.decode("utf-8", "replace").splitlines()]
    names = [name[:-2] if name.endswith("()") else name for name in names if name]
    if not names:
        sys.exit("%s lists no test functions" % executable)
    return names


def themes(arguments):
    table = []
    for argument in arguments:
        theme, sep, pattern = argument.partition("=")
        if not sep or not theme:
            sys.exit("not <theme>=<regex>: " + argument)
        table.append((theme, re.compile(pattern)))
    return table


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    executable, selected = sys.argv[1], sys.argv[2]
    table = themes(sys.argv[3:])
    names = functions(executable)
    members = {theme: [n for n in names if pattern.fullmatch(n)] for theme, pattern in table}

    if selected == "--check":
        faults = []
        for name in names:
            found = [theme for theme, _ in table if name in members[theme]]
            if len(found) != 1:
                faults.append("%s is in %s" % (name, " and ".join(found) if found else "no theme"))
        faults += ["theme %s has no function" % theme for theme, _ in table if not members[theme]]
        for fault in faults:
            print("FAIL: " + fault)
        if faults:
            print("Each test function of %s goes in exactly one theme (the test's GROUPS in "
                  "its CMakeLists.txt)" % executable)
            return 1
        print("%d functions in %d themes" % (len(names), len(table)))
        return 0

    if selected not in members:
        sys.exit("no theme " + selected)
    if not members[selected]:
        sys.exit("theme %s has no function" % selected)
    sys.stdout.flush()
    # The executable takes this process's place, so CTest's timeout reaches it.
    os.execv(executable, [executable] + members[selected])


if __name__ == "__main__":
    sys.exit(main())
