#!/usr/bin/python3
"""The bench scripts' shared goal table and pairing (pairs.py, bench.sh's
bench_pairs), for CTest: no figure is measured."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import pairs  # noqa: E402

HEADER = "\t".join(pairs.COLUMNS) + "\n"


def table(folder, *rows):
    path = os.path.join(folder, "goals.tsv")
    with open(path, "w", encoding="utf-8") as out:
        out.write("# a comment\n" + HEADER + "".join("\t".join(row) + "\n" for row in rows))
    return path


def runs(folder, name, *values):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as out:
        out.write("".join("wall=%s peak=%d cpu=%s\n" % (v, 1000 * (i + 1), v) for i, v in enumerate(values)))
    return path


class GoalTable(unittest.TestCase):
    def test_every_key_asked_is_in_the_table_and_every_row_is_asked(self):
        self.assertEqual(list(pairs.check()), [])

    def test_a_key_no_script_asks_for_and_one_the_table_lacks_are_named(self):
        with tempfile.TemporaryDirectory() as bench:
            table(bench, ["x.kept", "wall", "b/a", ">=", "1", ""], ["x.unused", "wall", "b/a", ">=", "1", ""])
            os.mkdir(os.path.join(bench, "x"))
            with open(os.path.join(bench, "x", "run.sh"), "w") as script:
                script.write("bench_report x.kept a b c d e\nbench_goal x.missing\n")
            self.assertEqual(list(pairs.check(bench)),
                             ["x/run.sh asks for x.missing, which bench/goals.tsv lacks",
                              "bench/goals.tsv has x.unused, which no script asks for"])

    def test_malformed_rows_are_refused(self):
        bad = [
            ["k", "wall", "a*b", ">=", "1", ""],      # no such ratio
            ["k", "wall", "b/a", "=", "1", ""],        # no such bound
            ["k", "wall", "b/a", "-", "1", ""],        # a goal without a bound
            ["k", "wall", "b/a", ">=", "-", ""],       # a bound without a goal
            ["k", "wall", "b/a", ">=", "1"],           # a column short
        ]
        for row in bad:
            with self.subTest(row=row), tempfile.TemporaryDirectory() as folder:
                with self.assertRaises(ValueError):
                    pairs.read_goals(table(folder, row))
        with tempfile.TemporaryDirectory() as folder:
            with self.assertRaises(ValueError):
                pairs.read_goals(table(folder, ["k", "wall", "b/a", ">=", "1", ""],
                                       ["k", "wall", "a/b", ">=", "1", ""]))


class Judging(unittest.TestCase):
    def test_values_under_at_and_over_the_goal(self):
        rows = [  # bound, goal, value, met
            (">=", "0.95", 0.94, False), (">=", "0.95", 0.95, True), (">=", "0.95", 0.96, True),
            ("<=", "1.20", 1.19, True), ("<=", "1.20", 1.20, True), ("<=", "1.20", 1.21, False),
        ]
        for bound, number, value, met in rows:
            with self.subTest(bound=bound, value=value):
                goal = pairs.Goal(["k", "wall", "b/a", bound, number, ""])
                self.assertEqual(goal.met(value), met)
                self.assertEqual(goal.judged(value).endswith(", MISSED"), not met)

    def test_a_figure_judged_from_the_command_line(self):
        # The synch script's steps per doubling: under, at and over the goal.
        goal = pairs.goal("synch.doubling").goal
        for value, missed in ((goal - 0.01, False), (goal, False), (goal + 0.01, True)):
            with self.subTest(value=value):
                words = subprocess.run([sys.executable, os.path.join(HERE, "pairs.py"), "judge",
                                        "synch.doubling", "%.2f" % value], check=True,
                                       stdout=subprocess.PIPE, text=True).stdout.strip()
                self.assertTrue(words.startswith("goal: at most"), words)
                self.assertEqual(words.endswith(", MISSED"), missed)

    def test_words_of_a_goal(self):
        self.assertEqual(pairs.Goal(["k", "wall", "b/a", ">=", "0.9", ""]).text(), "goal: at least 0.90")
        self.assertEqual(pairs.Goal(["k", "wall", "b/a", "<=", "13", ""]).text(), "goal: at most 13")
        self.assertEqual(pairs.Goal(["k", "wall", "b/a", "-", "-", ""]).text(), "no goal")
        self.assertTrue(pairs.Goal(["k", "wall", "b/a", "-", "-", ""]).met(0))


class Ratios(unittest.TestCase):
    def test_pair_by_pair_not_of_the_bests(self):
        # The bests (1 and 1) would give 1.00; the pairs give 2, 0.5 and 4.
        with tempfile.TemporaryDirectory() as folder:
            a = pairs.read_runs(runs(folder, "a", 1, 4, 1))
            b = pairs.read_runs(runs(folder, "b", 2, 2, 4))
            self.assertEqual(pairs.ratios(a, b, "wall", "b/a"), [2.0, 0.5, 4.0])
            self.assertEqual(pairs.ratios(a, b, "wall", "a/b"), [0.5, 2.0, 0.25])
            self.assertEqual(pairs.ratio_text([2.0, 0.5, 4.0], pairs.Goal(["k", "wall", "b/a", ">=", "2.5", ""])),
                             "ratio 2.00 (range 0.50-4.00, 3 pairs; goal: at least 2.50, MISSED)")

    def test_sides_of_unequal_runs_are_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            a = pairs.read_runs(runs(folder, "a", 1, 2))
            b = pairs.read_runs(runs(folder, "b", 1))
            with self.assertRaises(ValueError):
                pairs.ratios(a, b, "wall", "b/a")

    def test_a_limit_on_one_side_holds_for_its_worst_run(self):
        with tempfile.TemporaryDirectory() as folder:
            a, b = runs(folder, "a", 1, 1, 1), runs(folder, "b", 1, 1, 1)
            goals = table(folder, ["k.peak", "peak", "b", "<=", "2500", ""])
            real = pairs.GOALS
            pairs.GOALS = goals
            try:
                line = pairs.report("k.peak", "peak", a, b, "small", "large")
            finally:
                pairs.GOALS = real
            # Peaks 1000, 2000, 3000: the median would pass, the largest doesn't.
            self.assertEqual(line, ["peak           large largest 3000.0 of 3 runs (goal: at most 2500, MISSED)"])


class Report(unittest.TestCase):
    def report(self, goal_row, a_lines, b_lines):
        with tempfile.TemporaryDirectory() as folder:
            paths = []
            for name, lines in (("a", a_lines), ("b", b_lines)):
                paths.append(os.path.join(folder, name))
                with open(paths[-1], "w", encoding="utf-8") as out:
                    out.write("".join(line + "\n" for line in lines))
            real = pairs.GOALS
            pairs.GOALS = table(folder, goal_row)
            try:
                return pairs.report(goal_row[0], "x", paths[0], paths[1], "ours", "peer")
            finally:
                pairs.GOALS = real

    def test_the_work_a_side_timed_with_its_cpu_time_and_the_process_with_its_peak(self):
        a = ["wall=1.0 peak=100 cpu=0.9 work=0.1 work_cpu=0.08"]
        b = ["wall=2.0 peak=300 cpu=1.8 work=1.5 work_cpu=1.2"]
        work = self.report(["k.work", "work", "b/a", ">=", "10", ""], a, b)
        self.assertEqual(len(work), 2)
        self.assertIn("ratio 15.00", work[0])
        self.assertIn("CPU: ours median 0.080 s, peer median 1.200 s: ratio 15.00", work[1])
        whole = self.report(["k.process", "wall", "b/a", "-", "-", ""], a, b)
        self.assertEqual(len(whole), 3)
        self.assertIn("ratio 2.00", whole[0])
        self.assertIn("CPU: ours median 0.900 s, peer median 1.800 s: ratio 2.00", whole[1])
        self.assertIn("peak memory: ours 100 KiB, peer 300 KiB", whole[2])


class OldBuild(unittest.TestCase):
    def test_new_over_old_pair_by_pair_beside_the_peer(self):
        with tempfile.TemporaryDirectory() as folder:
            a = runs(folder, "a", 1, 2, 4)
            b = runs(folder, "b", 2, 2, 2)
            c = runs(folder, "c", 2, 1, 8)
            real = pairs.GOALS
            pairs.GOALS = table(folder, ["k.one", "wall", "b/a", ">=", "1", ""])
            try:
                lines = pairs.report("k.one", "x", a, b, "ours", "peer", old_path=c)
                plain = pairs.report("k.one", "x", a, b, "ours", "peer")
            finally:
                pairs.GOALS = real
            # The old's time over the new's: 2, 0.5 and 2 (not the medians' 1).
            self.assertEqual(lines[:len(plain)], plain)
            self.assertEqual(lines[len(plain):], [
                "               new/old: old median 2.000 s, ours median 2.000 s: "
                "ratio 2.00 (range 0.50-2.00, 3 pairs; no goal)",
                "               new/old CPU: old median 2.000 s, ours median 2.000 s: "
                "ratio 2.00 (range 0.50-2.00, 3 pairs; no goal)",
                "               peak memory: old 3000 KiB (largest)"])

    def test_an_old_side_of_other_runs_is_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            a, b, c = runs(folder, "a", 1, 2), runs(folder, "b", 1, 2), runs(folder, "c", 1)
            real = pairs.GOALS
            pairs.GOALS = table(folder, ["k.one", "wall", "b/a", ">=", "1", ""])
            try:
                with self.assertRaises(ValueError):
                    pairs.report("k.one", "x", a, b, "ours", "peer", old_path=c)
            finally:
                pairs.GOALS = real


class BenchPairs(unittest.TestCase):
    def test_an_old_side_takes_the_same_rounds(self):
        with tempfile.TemporaryDirectory() as work:
            script = """
set -euo pipefail
source bench/common/bench.sh
WORK=%s
OLD_BUILD=old/build-bench
side() { echo "$1" >> "$WORK/order"; echo "wall=$1$(wc -l < "$WORK/order")"; }
side_a() { side 1; }
side_b() { side 2; }
side_c() { side 3; }
bench_pairs demo 1 side_a side_b "$(bench_old_side side_c)"
bench_pairs plain 1 side_a side_b "$(OLD_BUILD=; bench_old_side side_c)"
""" % work
            subprocess.run(["bash", "-c", script], cwd=ROOT, check=True)
            with open(os.path.join(work, "order")) as order:
                # Warm-ups, a b c c b a; then the plain pairs' warm-ups and a b b a.
                self.assertEqual(order.read().split(), "1 2 3 1 2 3 3 2 1 1 2 1 2 2 1".split())
            with open(os.path.join(work, "demo.c")) as c:
                self.assertEqual(c.read().split(), ["wall=36", "wall=37"])
            self.assertFalse(os.path.exists(os.path.join(work, "plain.c")))


    def test_each_side_warms_up_once_then_rounds_of_a_b_b_a(self):
        with tempfile.TemporaryDirectory() as work:
            script = """
set -euo pipefail
source bench/common/bench.sh
WORK=%s
n=0
side() { n=$((n + 1)); echo "$1" >> "$WORK/order"; echo "wall=$1$(wc -l < "$WORK/order")"; }
side_a() { side 1; }
side_b() { side 2; }
bench_pairs demo 2 side_a side_b
""" % work
            subprocess.run(["bash", "-c", script], cwd=ROOT, check=True)
            with open(os.path.join(work, "order")) as order:
                self.assertEqual(order.read().split(), "1 2 1 2 2 1 1 2 2 1".split())
            # Line i of each side is a pair from the same half-round.
            with open(os.path.join(work, "demo.a")) as a, open(os.path.join(work, "demo.b")) as b:
                self.assertEqual(a.read().split(), ["wall=13", "wall=16", "wall=17", "wall=110"])
                self.assertEqual(b.read().split(), ["wall=24", "wall=25", "wall=28", "wall=29"])

    def test_a_failing_side_stops_the_script(self):
        with tempfile.TemporaryDirectory() as work:
            script = """
set -euo pipefail
source bench/common/bench.sh
WORK=%s
good() { echo wall=1; }
# Its third call fails midway (and would still print a figure).
counted() { echo x >> "$WORK/count"; [ "$(wc -l < "$WORK/count")" -lt 3 ] || false; echo wall=1; }
bench_pairs demo 2 good counted
echo reached
""" % work
            done = subprocess.run(["bash", "-c", script], cwd=ROOT, stdout=subprocess.PIPE)
            self.assertNotEqual(done.returncode, 0)
            self.assertNotIn(b"reached", done.stdout)


if __name__ == "__main__":
    unittest.main()
