#!/usr/bin/python3
"""Goals and paired ratios for the bench scripts.

Every script reads its goals from bench/goals.tsv through this file, and
compares two sides from the runs bench_pairs (bench.sh) records: one line
per run of name=value figures, the side's runs in order, so line i of one
side and line i of the other are a pair (rounds A B B A). Each pair gives a
ratio; the median of the ratios and their range are printed beside the goal.

  pairs.py goal KEY            the goal's number
  pairs.py goal-text KEY       "goal: at least 0.95" (or "no goal")
  pairs.py judge KEY VALUE     the same, with ", MISSED" when VALUE misses it
  pairs.py report [--old C_RUNS] KEY LABEL A_RUNS B_RUNS A_NAME B_NAME [FIGURE]
                               the figure of both sides and their ratio (the
                               key's own, or FIGURE where one goal covers several);
                               with --old, an earlier build's runs of side a,
                               paired with a's: new/old ratios beside it
  pairs.py check               every key the scripts ask for is in the table
                               and every row is asked for
"""

import glob
import os
import re
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.dirname(HERE)
GOALS = os.path.join(BENCH, "goals.tsv")
COLUMNS = ["key", "figure", "ratio", "bound", "goal", "what"]


class Goal:
    def __init__(self, fields):
        self.key, self.figure, self.ratio, self.bound, goal, self.what = fields
        if self.ratio not in ("a/b", "b/a", "a", "b", "-"):
            raise ValueError("%s: ratio %r is none of a/b, b/a, a, b, -" % (self.key, self.ratio))
        if self.bound not in (">=", "<=", "-") or (self.bound == "-") != (goal == "-"):
            raise ValueError("%s: bound %r with goal %r" % (self.key, self.bound, goal))
        self.goal = None if goal == "-" else float(goal)

    def met(self, value):
        if self.goal is None:
            return True
        return value >= self.goal if self.bound == ">=" else value <= self.goal

    def text(self):
        if self.goal is None:
            return "no goal"
        number = "%d" % self.goal if self.goal == int(self.goal) else "%.2f" % self.goal
        return "goal: %s %s" % ("at least" if self.bound == ">=" else "at most", number)

    def judged(self, value):
        """The goal's text, with MISSED when value misses it."""
        return self.text() + ("" if self.met(value) else ", MISSED")


def read_goals(path=None):
    path = path or GOALS
    goals = {}
    with open(path, encoding="utf-8") as table:
        rows = [line.rstrip("\n") for line in table
                if line.strip() and not line.startswith("#")]
    if not rows or rows[0].split("\t") != COLUMNS:
        raise ValueError("%s: the first row names the columns %s" % (path, " ".join(COLUMNS)))
    for number, row in enumerate(rows[1:], 2):
        fields = row.split("\t")
        if len(fields) != len(COLUMNS):
            raise ValueError("%s: row %d has %d fields, not %d" % (path, number, len(fields), len(COLUMNS)))
        goal = Goal(fields)
        if goal.key in goals:
            raise ValueError("%s: %s twice" % (path, goal.key))
        goals[goal.key] = goal
    return goals


def goal(key, path=None):
    path = path or GOALS
    goals = read_goals(path)
    if key not in goals:
        raise KeyError("%s has no goal %s" % (path, key))
    return goals[key]


def read_runs(path):
    """One dict of figures per line of name=value words."""
    runs = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            if line.strip():
                run = {name: float(value) for name, value in
                       (word.split("=", 1) for word in line.split())}
                if "peak" in run:
                    run["peak_mb"] = run["peak"] * 1024 / 1e6
                runs.append(run)
    return runs


def ratios(a, b, figure, ratio):
    """The pair-by-pair ratios of figure; a run with a zero divisor is left out."""
    if len(a) != len(b):
        raise ValueError("%d runs of one side against %d of the other" % (len(a), len(b)))
    pairs = [(x[figure], y[figure]) for x, y in zip(a, b)]
    if ratio == "b/a":
        return [y / x for x, y in pairs if x > 0]
    return [x / y for x, y in pairs if y > 0]


def ratio_text(values, goal):
    """"ratio 1.05 (range 0.98-1.10, 6 pairs; goal: at least 0.95)"."""
    median = statistics.median(values)
    return "ratio %.2f (range %.2f-%.2f, %d pairs; %s)" % (
        median, min(values), max(values), len(values), goal.judged(median))


# The CPU time printed beside a time: the whole process's beside its wall
# time, the work's beside the time a side measured of its own work.
CPU_OF = {"wall": "cpu", "work": "work_cpu"}


def side_text(name, runs, figure):
    values = [run[figure] for run in runs]
    unit = {"wall": " s", "cpu": " s", "work": " s", "work_cpu": " s", "peak": " KiB"}.get(figure, "")
    return "%s median %.3f%s" % (name, statistics.median(values), unit)


NO_GOAL = Goal(["new/old", "wall", "b/a", "-", "-", ""])


def old_lines(a, c, figure, a_name):
    """An old build's runs (c) against the new (a): for each of the figure and
    its CPU time, the old's time over the new's, pair by pair (above 1, the
    new build is faster)."""
    lines = []
    for shown in (figure, CPU_OF.get(figure)):
        if shown and all(shown in run for run in a + c):
            lines.append("%-14s new/old%s: %s, %s: %s" % (
                "", " CPU" if shown != figure else "", side_text("old", c, shown),
                side_text(a_name, a, shown), ratio_text(ratios(a, c, shown, "b/a"), NO_GOAL)))
    if figure != "work" and all("peak" in run for run in c):
        lines.append("%-14s peak memory: old %d KiB (largest)" % ("", max(run["peak"] for run in c)))
    return lines


def report(key, label, a_path, b_path, a_name, b_name, figure=None, old_path=None):
    g = goal(key)
    if figure:  # one of several figures under one goal
        g.figure = figure
    a, b = read_runs(a_path), read_runs(b_path)
    lines = []
    if g.ratio in ("a", "b"):
        # A limit on one side holds for its worst run.
        runs, name = (a, a_name) if g.ratio == "a" else (b, b_name)
        values = [run[g.figure] for run in runs]
        worst = min(values) if g.bound == ">=" else max(values)
        lines.append("%-14s %s %s %.1f of %d runs (%s)" % (
            label, name, "least" if g.bound == ">=" else "largest", worst, len(values), g.judged(worst)))
        if old_path and g.ratio == "a":
            worst_old = [run[g.figure] for run in read_runs(old_path)]
            lines.append("%-14s old %s %.1f of %d runs" % (
                "", "least" if g.bound == ">=" else "largest",
                min(worst_old) if g.bound == ">=" else max(worst_old), len(worst_old)))
        return lines
    lines.append("%-14s %s, %s: %s" % (label, side_text(a_name, a, g.figure),
                                       side_text(b_name, b, g.figure),
                                       ratio_text(ratios(a, b, g.figure, g.ratio), g)))
    cpu_figure = CPU_OF.get(g.figure)
    if cpu_figure and all(cpu_figure in run for run in a + b):
        cpu = Goal([key, cpu_figure, g.ratio, "-", "-", ""])
        lines.append("%-14s CPU: %s, %s: %s" % ("", side_text(a_name, a, cpu_figure),
                                                side_text(b_name, b, cpu_figure),
                                                ratio_text(ratios(a, b, cpu_figure, g.ratio), cpu)))
    # The peak is the whole process's: not repeated beside the work's own time.
    if g.figure != "work" and all("peak" in run for run in a + b):
        lines.append("%-14s peak memory: %s %d KiB, %s %d KiB (largest)" % (
            "", a_name, max(run["peak"] for run in a), b_name, max(run["peak"] for run in b)))
    if old_path:
        c = read_runs(old_path)
        if len(c) != len(a):
            raise ValueError("%d runs of the old build against %d of the new" % (len(c), len(a)))
        lines += old_lines(a, c, g.figure, a_name)
    return lines


ASKED = re.compile(r"\b(?:bench_goal|bench_goal_text|bench_judge|bench_report|pairs\.goal)\s*\(?\s*[\"']?([a-z0-9_]+\.[a-z0-9_]+)")


def check(bench=BENCH):
    """Problems: keys asked for but not in the table, rows never asked for."""
    goals = read_goals(os.path.join(bench, "goals.tsv"))
    asked = set()
    for script in sorted(glob.glob(os.path.join(bench, "*", "run.sh"))):
        with open(script, encoding="utf-8") as text:
            found = set(ASKED.findall(text.read()))
        for key in sorted(found - set(goals)):
            yield "%s asks for %s, which bench/goals.tsv lacks" % (os.path.relpath(script, bench), key)
        asked |= found
    for key in sorted(set(goals) - asked):
        yield "bench/goals.tsv has %s, which no script asks for" % key


def main(args):
    if len(args) == 2 and args[0] == "goal":
        print("%g" % goal(args[1]).goal if goal(args[1]).goal is not None else "-")
    elif len(args) == 2 and args[0] == "goal-text":
        print(goal(args[1]).text())
    elif len(args) == 3 and args[0] == "judge":
        print(goal(args[1]).judged(float(args[2])))
    elif len(args) >= 3 and args[0] == "report" and args[1] == "--old" and len(args) in (9, 10):
        print("\n".join(report(*args[3:], old_path=args[2])))
    elif len(args) in (7, 8) and args[0] == "report":
        print("\n".join(report(*args[1:])))
    elif args == ["check"]:
        problems = list(check())
        for problem in problems:
            print(problem, file=sys.stderr)
        return 1 if problems else 0
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
