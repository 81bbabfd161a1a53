#!/usr/bin/env python3
"""scripts/mutants.py on tiny repositories: a ten-line C++ change, built with
the C++ compiler and tested by running the result; and a small CMake project
whose tests carry CTest labels.

    mutants_test.py [c++ compiler]
"""
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "mutants.py")
COMPILER = sys.argv[1] if len(sys.argv) > 1 else "c++"

spec = importlib.util.spec_from_file_location("mutants", TOOL)
mutants = importlib.util.module_from_spec(spec)
spec.loader.exec_module(mutants)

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


def run_tool(repo, base, *options):
    return subprocess.run([sys.executable, TOOL, base] + list(options), cwd=repo,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def section(output, title):
    """The file:line lines listed under a heading (not its warning or notes)."""
    body = output.split(f"\n{title} (")[1].split("\n\n")[0]
    return [line.strip() for line in body.splitlines()[1:]
            if not line.startswith("      ") and not line.strip().startswith("warning:")]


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
        done = run_tool(self.repo, self.base, *options)
        self.assertEqual(done.returncode, 0, done.stdout)
        return done.stdout

    def planned(self, output):
        return re.findall(r"^\[\d+/\d+\] (\S+):(\d+)  ([a-z ]+?)(?:  `|\n)", output, re.M)

    def section(self, output, title):
        return section(output, title)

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
        self.assertRegex(output, r"trying 4 in 1 files \(bound --max 4, --seed \d+\)")
        planned = self.planned(output)
        lines = [int(line) for _, line, _ in planned]
        self.assertEqual(len(lines), 4)
        self.assertEqual((lines[0], lines[-1] >= 19), (9, True))
        # One of each kind before a second of any.
        self.assertEqual(len({kind for _, _, kind in planned}), 4)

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
        self.assertRegex(output, r"13 faults: 6 noticed, 2 not noticed, 5 not compiled, 0 that no "
                                 r"test can see, 0 noticed once only; \d+ s in all")
        after = (git(self.repo, "status", "--porcelain"), git(self.repo, "rev-parse", "HEAD"),
                 git(self.repo, "worktree", "list"))
        self.assertEqual(after, before)
        with open(os.path.join(self.repo, "base/Calc.cpp")) as f:
            self.assertEqual(f.read(), AFTER)

    def test_fault_noticed_once_is_listed_apart(self):
        with tempfile.TemporaryDirectory() as folder:
            # The test command fails on its second run only: the first fault's
            # failure doesn't come back when the tool runs it again.
            count = os.path.join(folder, "count")
            output = self.mutants("--max", "1", "--build-cmd", "true", "--test-cmd",
                                  f"n=$(cat {count} 2>/dev/null || echo 0); "
                                  f"echo $((n + 1)) > {count}; test $n != 1")
        self.assertEqual(len(self.section(output, "Noticed once only")), 1)
        self.assertRegex(output, r"1 faults: 0 noticed, 0 not noticed, 0 not compiled, "
                                 r"0 that no test can see, 1 noticed once only;")

    def test_a_hanging_test_is_ended_at_the_timeout_and_not_run_again(self):
        marker = "61.25"  # names this test's sleep among the machine's processes
        began = time.monotonic()
        output = self.mutants("--max", "1", "--timeout", "2", "--build-cmd", "true",
                              "--test-cmd", f"git diff --quiet || (sleep {marker} & wait)")
        self.assertLess(time.monotonic() - began, 30)
        self.assertRegex(output, r"noticed by the test command \(ran out of time\) \([0-5] s\)")
        self.assertRegex(output, r"1 faults: 1 noticed, 0 not noticed,")
        self.assertEqual(sleeping(marker), [])

    def test_scratch_is_never_the_callers_tree(self):
        before = git(self.repo, "symbolic-ref", "HEAD")
        done = run_tool(self.repo, self.base, "--scratch", self.repo, "--build-cmd", "true",
                        "--test-cmd", "true")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("--scratch is the working tree the tool is called from", done.stdout)
        self.assertEqual(git(self.repo, "symbolic-ref", "HEAD"), before)


def sleeping(marker):
    """The processes still running `sleep marker`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                words = f.read().split(b"\0")
        except OSError:
            continue
        if words[:2] == [b"sleep", marker.encode()]:
            found.append(pid)
    return found


def fault(path, line, kind):
    return mutants.Fault(path, line, 0, "<", "<=", kind, "a < b")


class Sampling(unittest.TestCase):
    def test_every_file_once_before_any_twice_and_kinds_before_lines(self):
        faults = ([fault("base/A.cpp", line, "comparison") for line in range(1, 7)]
                  + [fault("transfer/B.cpp", 1, "constant"), fault("transfer/B.cpp", 2, "constant"),
                     fault("transfer/B.cpp", 3, "logic"), fault("browse/C.cpp", 1, "negated")])
        files = ("base/A.cpp", "transfer/B.cpp", "browse/C.cpp")
        for seed in range(20):
            for bound, counts in ((2, {0, 1}), (3, {1}), (4, {1, 2}), (6, {2, 3})):
                chosen = mutants.sample_spread(faults, bound, seed, {"base/A.cpp": 6})
                self.assertEqual(len(chosen), bound)
                taken = [sum(1 for f in chosen if f.path == path) for path in files]
                if bound <= 3:
                    self.assertEqual(set(taken) | counts, counts, (seed, bound, taken))
                self.assertLessEqual(max(taken) - min(taken), 1 if bound < 6 else 2)
                of_b = [f.kind for f in chosen if f.path == "transfer/B.cpp"]
                if len(of_b) >= 2:
                    self.assertEqual(set(of_b), {"constant", "logic"})
                self.assertEqual(chosen, sorted(chosen, key=lambda f: (f.path, f.line)))

    def test_seeds_draw_from_the_whole_change(self):
        # Forty files of one fault each, as many changed lines each.
        faults = [fault(f"transfer/F{i:02}.cpp", 1, "comparison") for i in range(40)]
        first = {f.path for f in mutants.sample_spread(faults, 5, seed=1)}
        self.assertEqual({f.path for f in mutants.sample_spread(faults, 5, seed=1)}, first)
        second = {f.path for f in mutants.sample_spread(faults, 5, seed=2)}
        self.assertNotEqual(first, second)
        reached = set()
        for seed in range(40):
            reached |= {f.path for f in mutants.sample_spread(faults, 5, seed)}
        # Not the alphabetically first files only: the last ones too.
        self.assertIn("transfer/F39.cpp", reached)
        self.assertGreater(len(reached), 30)

    def test_files_are_drawn_by_their_changed_lines(self):
        # One file of ten changed lines beside ten files of one: drawn alone,
        # the large one comes in about half the draws.
        faults = ([fault("base/Large.cpp", 1, "comparison")]
                  + [fault(f"transfer/S{i}.cpp", 1, "comparison") for i in range(10)])
        weights = dict({"base/Large.cpp": 10}, **{f"transfer/S{i}.cpp": 1 for i in range(10)})
        large = sum(mutants.sample_spread(faults, 1, seed, weights)[0].path == "base/Large.cpp"
                    for seed in range(400))
        self.assertTrue(140 <= large <= 260, large)

    def test_a_kind_spread_over_its_lines(self):
        faults = [fault("base/A.cpp", line, "comparison") for line in range(1, 9)]
        self.assertEqual([f.line for f in mutants.sample_spread(faults, 2)], [1, 5])
        self.assertEqual([f.line for f in mutants.sample_spread(faults, 4)], [1, 3, 5, 7])

    def test_a_negative_sentinel_moved_further_is_in_doubt(self):
        for line, doubted in (("    int found = -1;", ["2"]),
                              ("    return -1;", ["2"]),
                              ("    call(a, -3);", ["4"]),
                              ("    x = a - 1;", []),
                              ("    x = a[i] -1;", []),
                              ("    x = 1;", [])):
            found = mutants.faults_in_line("base/A.cpp", 1, line, line)
            self.assertEqual([f.new for f in found if f.doubt], doubted, line)


# Two folders, each with its own labelled test (rest's named otherwise than
# its program); one change in each, and a value in base/ that is overwritten
# before it is used.
CMAKE_PROJECT = """\
cmake_minimum_required(VERSION 3.16)
project(calc CXX)
enable_testing()
add_library(calc STATIC base/Calc.cpp)
add_library(shape STATIC rest/Shape.cpp)
add_executable(calc_test tests/calc_test.cpp)
target_link_libraries(calc_test calc)
add_test(NAME calc_test COMMAND calc_test)
set_tests_properties(calc_test PROPERTIES LABELS "base")
add_executable(shape_test tests/shape_test.cpp)
target_link_libraries(shape_test shape)
add_test(NAME shape_check COMMAND shape_test)
set_tests_properties(shape_check PROPERTIES LABELS "rest")
add_library(ready STATIC synch/Ready.cpp)
add_executable(hang_test tests/hang_test.cpp)
target_link_libraries(hang_test ready)
add_test(NAME hang_test COMMAND hang_test)
set_tests_properties(hang_test PROPERTIES LABELS "synch" TIMEOUT 900)
"""
CALC = """\
// Ranges.
int limit()
{
    int v = 3;
    v = 10;
    return v;
}

bool inRange(int v)
{
    return v >= 0 && v <= limit();
}
"""
SHAPE = """\
// Shapes.
bool wide(int w)
{
    return w > 100;
}
"""
# Its `0` -> `1` makes the test below wait for ever.
READY = """\
// Readiness.
bool ready(int n)
{
    return n > 0;
}
"""
HANG_TEST = """\
#include <stdio.h>
#include <unistd.h>
bool ready(int);
int main()
{
    FILE *runs = ready(1) ? NULL : fopen("hang_runs.txt", "a");
    if (runs) {
        fputs("hang\\n", runs);
        fclose(runs);
    }
    while (!ready(1))
        sleep(1);
    return ready(0) ? 1 : 0;
}
"""


@unittest.skipUnless(shutil.which("cmake") and shutil.which("ninja"), "needs cmake and ninja")
class LabelledTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.repo = repo = os.path.join(cls.folder.name, "repo")
        os.makedirs(repo)
        git(repo, "init", "-q", "-b", "work")
        write(repo, "CMakeLists.txt", CMAKE_PROJECT)
        write(repo, "base/Calc.cpp", "// Ranges.\nint limit();\nbool inRange(int v);\n")
        write(repo, "rest/Shape.cpp", "// Shapes.\n")
        write(repo, "synch/Ready.cpp", "// Readiness.\n")
        write(repo, "tests/hang_test.cpp", HANG_TEST)
        write(repo, "tests/calc_test.cpp", "bool inRange(int);\nint main() { return inRange(0) && "
              "inRange(10) && !inRange(-1) && !inRange(11) ? 0 : 1; }\n")
        write(repo, "tests/shape_test.cpp",
              "bool wide(int);\nint main() { return wide(101) && !wide(100) ? 0 : 1; }\n")
        git(repo, "add", ".")
        git(repo, "commit", "-qm", "start")
        cls.base = git(repo, "rev-parse", "HEAD").strip()
        write(repo, "base/Calc.cpp", CALC)
        write(repo, "rest/Shape.cpp", SHAPE)
        write(repo, "synch/Ready.cpp", READY)
        git(repo, "commit", "-qam", "change")
        # A clone of the project, on its own branch, lends itself as scratch.
        cls.scratch = os.path.join(cls.folder.name, "scratch")
        git(cls.folder.name, "clone", "-q", "-b", "work", repo, cls.scratch)
        git(cls.scratch, "checkout", "-qb", "mine", cls.base)
        done = run_tool(repo, cls.base, "--scratch", cls.scratch, "--jobs", "2", "--timeout", "10")
        cls.output, cls.status = done.stdout, done.returncode

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_each_fault_runs_the_tests_labelled_with_its_folder(self):
        self.assertEqual(self.status, 0, self.output)
        noticers = re.findall(r"^\[\d+/\d+\] (\w+)/\S+  .*: noticed by (\S+) \(", self.output, re.M)
        self.assertEqual(set(noticers), {("base", "calc_test"), ("rest", "shape_check"),
                                         ("synch", "hang_test")})
        self.assertIn("running the tests once without a fault (3 tests)", self.output)

    def test_a_hanging_test_is_ended_at_the_timeout_and_not_run_again(self):
        # Its TIMEOUT of 900 s doesn't count: the tool's 10 s do, once.
        took = re.findall(r"^\[\d+/\d+\] synch/Ready.cpp:4  constant  `0` -> `1`: noticed by "
                          r"hang_test \(ran out of time\) \((\d+) s\)", self.output, re.M)
        self.assertEqual(len(took), 1, self.output)
        # Ended at the tool's bound, far from its own; and each fault that
        # hung it ran once. The seconds the tool names include the fault's
        # build, which a loaded machine stretches: counted runs don't depend
        # on the pace.
        self.assertLess(int(took[0]), 450)
        hangs = len(re.findall(r"noticed by hang_test \(ran out of time\)", self.output))
        runs = [os.path.join(top, "hang_runs.txt") for top, _, names in os.walk(self.scratch)
                if "hang_runs.txt" in names]
        self.assertEqual(len(runs), 1, runs)
        with open(runs[0], encoding="ascii") as f:
            self.assertEqual(f.read(), "hang\n" * hangs)
        leftover = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if self.scratch.encode() in f.read():
                        leftover.append(pid)
            except OSError:
                pass
        self.assertEqual(leftover, [])

    def test_a_value_overwritten_before_use_is_listed_as_unseeable(self):
        self.assertEqual(section(self.output, "No test can see"), [
            "base/Calc.cpp:4  constant  `3` -> `4`", "base/Calc.cpp:4  constant  `3` -> `2`"])
        self.assertIn("warning: the file compiles to the same object code", self.output)
        self.assertEqual(section(self.output, "Not noticed"), [])
        self.assertRegex(self.output, r"13 faults: 11 noticed, 0 not noticed, 0 not compiled, "
                                      r"2 that no test can see, 0 noticed once only;")

    def test_a_scratch_clone_goes_back_to_its_branch(self):
        self.assertEqual(git(self.scratch, "symbolic-ref", "--short", "HEAD").strip(), "mine")
        self.assertEqual(git(self.scratch, "status", "--porcelain", "--untracked-files=no"), "")
        self.assertEqual(git(self.repo, "symbolic-ref", "--short", "HEAD").strip(), "work")



if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
