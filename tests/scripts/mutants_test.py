#!/usr/bin/env python3
"""scripts/mutants.py on a tiny repository: a ten-line C++ change, built with
the C++ compiler and tested by running the result.

    mutants_test.py [c++ compiler]
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "mutants.py")
COMPILER = sys.argv[1] if len(sys.argv) > 1 else "c++"

BEFORE = """\
// Clamps and checks values.
int clamp(int v, int lo, int hi)
{
    if (v < lo)
        return lo;
    return v > hi ? hi : v;
}
"""
# Lines 9 to 22 are the change.
AFTER = BEFORE + """
constexpr int kLimit = 10;
static_assert(kLimit == 10, "limit == 10");

bool inRange(int v)
{
    return v >= 0 && v <= kLimit; // v < 0 is out
}

bool accept(int v)
{
    if (!inRange(v))
        return false;
    return true;
}
"""
# Holds the ends of the range; never asks accept() about a value outside it.
TEST = """\
#include "../base/Calc.cpp"
int main()
{
    return inRange(0) && inRange(10) && !inRange(-1) && !inRange(11) && accept(5) ? 0 : 1;
}
"""


def git(repo, *arguments):
    return subprocess.run(["git", "-c", "user.name=t", "-c", "user.email=t@t", "-c", "commit.gpgsign=false"]
                          + list(arguments), cwd=repo, check=True, stdout=subprocess.PIPE,
                          text=True).stdout


def write(repo, path, text):
    os.makedirs(os.path.dirname(os.path.join(repo, path)), exist_ok=True)
    with open(os.path.join(repo, path), "w") as f:
        f.write(text)


class MutantsTool(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.repo = repo = os.path.join(cls.folder.name, "repo")
        os.makedirs(repo)
        git(repo, "init", "-q")
        write(repo, "base/Calc.cpp", BEFORE)
        git(repo, "add", ".")
        git(repo, "commit", "-qm", "clamp")
        cls.base = git(repo, "rev-parse", "HEAD").strip()
        write(repo, "base/Calc.cpp", AFTER)
        write(repo, "tests/calc_test.cpp", TEST)          # not product: no faults there
        write(repo, "bench/other.cpp", "bool f(int a) { return a < 1 && a > -1; }\n")
        git(repo, "add", ".")
        git(repo, "commit", "-qm", "range")

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def mutants(self, *options):
        done = subprocess.run([sys.executable, TOOL, self.base] + list(options), cwd=self.repo,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(done.returncode, 0, done.stdout)
        return done.stdout

    def planned(self, output):
        return re.findall(r"^\[\d+/\d+\] (\S+):(\d+)  ([a-z ]+?)(?:  `|\n)", output, re.M)

    def section(self, output, title):
        body = output.split(f"\n{title} (")[1].split("\n\n")[0]
        return [line.strip() for line in body.splitlines()[1:] if not line.startswith("      ")]

    def test_faults_on_changed_product_lines_only(self):
        planned = self.planned(self.mutants("--dry-run"))
        self.assertEqual(len(planned), 13)
        self.assertEqual({path for path, _, _ in planned}, {"base/Calc.cpp"})
        self.assertEqual({int(line) for _, line, _ in planned}, {9, 10, 14, 19, 20, 21})
        self.assertEqual({kind for _, _, kind in planned},
                         {"comparison", "logic", "negated", "result ignored", "constant",
                          "returned boolean"})

    def test_bound_takes_faults_evenly(self):
        output = self.mutants("--dry-run", "--max", "4")
        self.assertIn("13 faults", output)
        self.assertIn("trying 4 (bound --max 4)", output)
        lines = [int(line) for _, line, _ in self.planned(output)]
        self.assertEqual(len(lines), 4)
        self.assertEqual((lines[0], lines[-1] >= 19), (9, True))

    def test_lists_unnoticed_faults_and_leaves_the_tree(self):
        before = (git(self.repo, "status", "--porcelain"), git(self.repo, "rev-parse", "HEAD"),
                  git(self.repo, "worktree", "list"))
        output = self.mutants("--jobs", "2", "--timeout", "20",
                              "--build-cmd", f"{COMPILER} -std=c++17 -o calc tests/calc_test.cpp",
                              "--test-cmd", "./calc")
        self.assertEqual(self.section(output, "Not noticed"), [
            "base/Calc.cpp:19  result ignored",
            "base/Calc.cpp:20  returned boolean  `false` -> `true`"])
        self.assertIn("if ((!inRange(v)) && false)", output)
        self.assertEqual(len(self.section(output, "Not compiled")), 5)
        self.assertRegex(output, r"13 faults: 6 noticed, 2 not noticed, 5 not compiled; \d+ s in all")
        after = (git(self.repo, "status", "--porcelain"), git(self.repo, "rev-parse", "HEAD"),
                 git(self.repo, "worktree", "list"))
        self.assertEqual(after, before)
        with open(os.path.join(self.repo, "base/Calc.cpp")) as f:
            self.assertEqual(f.read(), AFTER)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
