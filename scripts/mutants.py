#!/usr/bin/env python3
"""Plants one-token faults on the product lines a change touched and lists
the ones no test noticed.

    /usr/bin/python3 scripts/mutants.py BASE [--head REV] [--max N] ...

The faults go, one at a time, into a scratch worktree of HEAD (a temporary
folder, or --scratch DIR, which is kept and reused; a clone or worktree given
there is put back on its branch afterwards); the working tree the tool is
called from is never written. Each fault rebuilds only the tests labelled with
the folder it sits in (the LABELS of ovt_add_test in tests/*/CMakeLists.txt,
as ctest -L reads them; ninja rebuilds the one object, the library and the
links) and runs those tests through CTest, each in a process group of its own
that is ended at --timeout (CTest's own --timeout yields to a test's TIMEOUT
property). A fault that a test fails on, and fails on again when run once
more, is noticed; one that a test only ran out of time on is noticed without
a second run. The others are listed with file:line and the edit. A fault
after which the file compiles to the same object code is listed on its own:
no test can ever see it.

The sample is drawn from all the changed files: a file is drawn with a chance
in proportion to its changed lines, and every file once before any a second
time; within a file, a fault of each kind before a second of a kind. --seed
repeats a draw; without it each run draws anew. The product folders are
those of scripts/folders.txt.

The scratch build is configured without the sanitizers (Debug at -O1, so the
assertions stay on): a fault costs one compile, a few links and a test run
that is several times faster than under ASan. --sanitize builds as
scripts/test.sh does. A --scratch folder keeps its build between runs, so
only the first run pays for the full build.

--build-cmd and --test-cmd replace CMake and CTest (both run with the shell in
the scratch worktree; a non-zero status is a failed build or a noticed fault).
"""
import argparse
import json
import os
import random
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

FOLDERS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "folders.txt")
PRODUCT_SUFFIXES = (".cpp", ".h")


def read_folders(path=FOLDERS_FILE):
    """The product folders of scripts/folders.txt, lowest layer first."""
    with open(path, encoding="utf-8") as f:
        return tuple(word for line in f for word in line.split("#")[0].split())


PRODUCT_FOLDERS = read_folders()

CMAKE_OPTIONS = ["-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug", "-DBUILD_TESTING=ON",
                 "-DOVT_WERROR=OFF", "-DOVT_BENCH=OFF", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"]
PLAIN_FLAGS = ["-DCMAKE_C_FLAGS_DEBUG=-O1", "-DCMAKE_CXX_FLAGS_DEBUG=-O1", "-DOVT_SANITIZE=OFF"]
SANITIZED_FLAGS = ["-DCMAKE_C_FLAGS_DEBUG=-g1 -O1", "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1",
                   "-DOVT_SANITIZE=ON"]


def main():
    args = parse_args()
    started = time.monotonic()
    repo = git_output(["rev-parse", "--show-toplevel"], os.getcwd()).strip()
    head = git_output(["rev-parse", "--verify", args.head + "^{commit}"], repo).strip()
    base = git_output(["rev-parse", "--verify", args.base + "^{commit}"], repo).strip()
    if git_output(["status", "--porcelain", "--untracked-files=no"], repo).strip():
        print("mutants: the working tree has uncommitted changes; only commits are tried")

    changed = changed_lines(repo, base, head)
    faults = []
    for path, lines in sorted(changed.items()):
        text = git_output(["show", f"{head}:{path}"], repo)
        faults += faults_in_file(path, text, lines)
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 31)
    weights = {path: len(lines) for path, lines in changed.items()}
    chosen = sample_spread(faults, args.max, seed, weights)
    line_count = sum(len(lines) for lines in changed.values())
    print(f"mutants: {base[:10]}..{head[:10]}: {len(faults)} faults on {line_count} changed "
          f"product lines in {len(changed)} files; trying {len(chosen)} in "
          f"{len({fault.path for fault in chosen})} files (bound --max {args.max}, --seed {seed})")
    if args.dry_run:
        for number, fault in enumerate(chosen, 1):
            print(f"[{number}/{len(chosen)}] {describe(fault)}")
        return 0
    if not chosen:
        return 0

    scratch, temporary, branch = open_scratch(repo, head, args.scratch)
    try:
        runner = make_runner(args, scratch)
        results = try_faults(runner, scratch, chosen)
    finally:
        if temporary and not args.keep:
            remove_scratch(repo, scratch)
        else:
            close_scratch(scratch, branch)
            print(f"mutants: scratch worktree kept in {scratch}")
    report(results, time.monotonic() - started)
    return 0


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("base", help="commit the change starts from (its lines are left alone)")
    parser.add_argument("--head", default="HEAD", help="last commit of the change (default HEAD)")
    parser.add_argument("--max", type=int, default=40,
                        help="at most this many faults, taken evenly over the sites (default 40)")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("OVT_JOBS", usable_cores())),
                        help="build and test jobs (default OVT_JOBS or every core this may use)")
    parser.add_argument("--timeout", type=int, default=300,
                        help="seconds a test may take before it is ended (default 300)")
    parser.add_argument("--seed", type=int,
                        help="seed of the sample's draw (default: a new one each run, printed)")
    parser.add_argument("--scratch", help="folder of the scratch worktree; kept and reused next time")
    parser.add_argument("--build-dir", help="build folder (default: build-mutants in the scratch worktree)")
    parser.add_argument("--keep", action="store_true", help="keep a temporary scratch worktree")
    parser.add_argument("--sanitize", action="store_true", help="build with ASan/UBSan like scripts/test.sh")
    parser.add_argument("--tests", help="CTest regex to run for every fault instead of the "
                        "tests labelled with its folder")
    parser.add_argument("--build-cmd", help="shell command that builds (instead of CMake/ninja)")
    parser.add_argument("--test-cmd", help="shell command that tests (instead of CTest)")
    parser.add_argument("--dry-run", action="store_true", help="list the planned faults, build nothing")
    args = parser.parse_args()
    if args.jobs < 1:
        parser.error("--jobs must be at least 1")
    if bool(args.build_cmd) != bool(args.test_cmd):
        parser.error("--build-cmd and --test-cmd go together")
    if args.max < 1:
        parser.error("--max must be at least 1")
    if args.timeout < 1:
        parser.error("--timeout must be at least 1")
    return args


# ---------------------------------------------------------------- the change

def changed_lines(repo, base, head):
    """{path: set of line numbers in head} of the product lines added or changed."""
    diff = git_output(["diff", "-U0", "--no-color", "--no-ext-diff", f"{base}...{head}"], repo)
    changed, path = {}, None
    for line in diff.splitlines():
        if line.startswith("+++ "):
            name = line[4:]
            path = name[2:] if name.startswith("b/") and is_product(name[2:]) else None
        elif line.startswith("@@") and path:
            match = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", line)
            first, count = int(match.group(1)), int(match.group(2) or 1)
            changed.setdefault(path, set()).update(range(first, first + count))
    return {path: lines for path, lines in changed.items() if lines}


def usable_cores():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 2


def is_product(path):
    return path.split("/")[0] in PRODUCT_FOLDERS and path.endswith(PRODUCT_SUFFIXES)


# ---------------------------------------------------------------- the faults

class Fault:
    def __init__(self, path, line, column, old, new, kind, source, doubt=""):
        self.path, self.line, self.column = path, line, column
        self.old, self.new, self.kind = old, new, kind
        self.source = source  # the whole line as written
        self.doubt = doubt  # why no test may ever see it, when that is likely

    def edit(self):
        """The token change, when it is short enough to read."""
        return f"  `{self.old}` -> `{self.new}`" if len(self.old) <= 12 else ""

    def planted_line(self):
        return self.source[:self.column] + self.new + self.source[self.column + len(self.old):]


SWAPS = {
    "comparison": {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="},
    "logic": {"&&": "||", "||": "&&"},
}
# Binary operators are written with a space on either side here; that keeps
# template brackets, << and -> out.
COMPARISON = re.compile(r"(?<=\s)(<=|>=|==|!=|<|>)(?=\s)")
LOGIC = re.compile(r"(?<=\s)(&&|\|\|)(?=\s)")
CONDITION = re.compile(r"\b(if|while)\s*\(")
CHECKED_CALL = re.compile(r"!\s*[A-Za-z_][\w:.>-]*\s*\(")
INTEGER = re.compile(r"(?<![\w.'])(\d+)(?![\w.'])")
# A minus that is no subtraction: after an operator, a bracket or a keyword.
UNARY_MINUS = re.compile(r"(?:^|[=(,\[{?:<>!&|+*/%]|\breturn)\s*-\s*$")
SENTINEL_DOUBT = "a negative value moved further below zero: where only its sign counts, nothing can tell"
RETURN_BOOL = re.compile(r"\breturn\s+(true|false)\s*;")


def faults_in_file(path, text, lines):
    """Every fault the changed lines of one file can take, in line order."""
    faults = []
    for number, (source, code) in enumerate(zip(text.splitlines(), code_only(text)), 1):
        if number in lines:
            faults += faults_in_line(path, number, source, code)
    return faults


def faults_in_line(path, number, source, code):
    found = []

    def add(column, old, new, kind, doubt=""):
        found.append(Fault(path, number, column, old, new, kind, source, doubt))

    for kind, pattern in (("comparison", COMPARISON), ("logic", LOGIC)):
        for match in pattern.finditer(code):
            add(match.start(), match.group(1), SWAPS[kind][match.group(1)], kind)
    for match in CONDITION.finditer(code):
        start = match.end() - 1
        end = closing_paren(code, start)
        if end is None:
            continue
        inner = source[start + 1:end]
        add(start, f"({inner})", f"(!({inner}))", "negated")
        if match.group(1) == "if" and is_checked_call(code[start + 1:end]):
            # The call still runs; only what it answers no longer counts.
            add(start, f"({inner})", f"(({inner}) && false)", "result ignored")
    for match in INTEGER.finditer(code):
        value = int(match.group(1))
        negative = value > 0 and UNARY_MINUS.search(code[:match.start()])
        add(match.start(), match.group(1), str(value + 1), "constant",
            SENTINEL_DOUBT if negative else "")
        if value > 0:
            add(match.start(), match.group(1), str(value - 1), "constant")
    for match in RETURN_BOOL.finditer(code):
        flipped = "false" if match.group(1) == "true" else "true"
        add(match.start(1), match.group(1), flipped, "returned boolean")
    return sorted(found, key=lambda fault: fault.column)


def code_only(text):
    """The lines of a C++ file with comments, literals and preprocessor lines
    blanked out (same lengths), so patterns only see code."""
    result, in_comment = [], False
    for line in text.splitlines():
        out, i, quote = [], 0, None
        if not in_comment and line.lstrip().startswith("#"):
            result.append(" " * len(line))
            continue
        while i < len(line):
            pair = line[i:i + 2]
            if in_comment:
                if pair == "*/":
                    in_comment = False
                    out.append("  ")
                    i += 2
                    continue
                out.append(" ")
            elif quote:
                if line[i] == "\\":
                    out.append("  "[:len(pair)])
                    i += 2
                    continue
                if line[i] == quote:
                    quote = None
                    out.append(line[i])
                else:
                    out.append(" ")
            elif pair == "//":
                out.append(" " * (len(line) - i))
                break
            elif pair == "/*":
                in_comment = True
                out.append("  ")
                i += 2
                continue
            elif line[i] in "\"'":
                quote = line[i]
                out.append(line[i])
            else:
                out.append(line[i])
            i += 1
        result.append("".join(out))
    return result


def is_checked_call(condition):
    """Whether a condition is just `!call(...)`."""
    condition = condition.strip()
    match = CHECKED_CALL.match(condition)
    end = match and closing_paren(condition, match.end() - 1)
    return bool(end) and not condition[end + 1:].strip()


def closing_paren(code, start):
    depth = 0
    for i in range(start, len(code)):
        if code[i] == "(":
            depth += 1
        elif code[i] == ")":
            depth -= 1
            if depth == 0:
                return i
    return None


def sample_spread(faults, bound, seed=0, weights=None):
    """At most bound faults, drawn from all the files: files are drawn one at
    a time, each with a chance in proportion to its weight (its changed lines;
    its faults when weights don't name it), and every file with faults left
    once before any a second time. A drawn file gives its next fault: one of
    each kind before a second of a kind, a kind's spread over its lines.
    Listed in file and line order."""
    if len(faults) <= bound:
        return list(faults)
    by_file = {}
    for fault in faults:
        by_file.setdefault(fault.path, {}).setdefault(fault.kind, []).append(fault)
    queues = {path: interleave([spread(kinds[kind]) for kind in kinds])
              for path, kinds in by_file.items()}
    weights = weights or {}
    rng = random.Random(seed)
    chosen = []
    while len(chosen) < bound:
        files = [path for path in sorted(queues) if queues[path]]
        for path in weighted_order(files, lambda p: weights.get(p, len(by_file[p])), rng):
            if len(chosen) == bound:
                break
            chosen.append(queues[path].pop(0))
    return sorted(chosen, key=lambda fault: (fault.path, fault.line, fault.column))


def weighted_order(items, weight, rng):
    """The items in a random order in which a heavier one tends to come
    earlier: a draw without putting back, each item's chance to be next in
    proportion to its weight (the key u ** (1 / weight) of Efraimidis and
    Spirakis)."""
    keys = {item: rng.random() ** (1.0 / max(weight(item), 1)) for item in items}
    return sorted(items, key=lambda item: keys[item], reverse=True)


def interleave(lists):
    """The first of each list, then the second of each, and so on."""
    taken = []
    for rank in range(max((len(items) for items in lists), default=0)):
        taken += [items[rank] for items in lists if rank < len(items)]
    return taken


def spread(items):
    """The items in an order whose every beginning is spread over the whole:
    first, middle, quarters, and so on (indices in bit-reversed order)."""
    bits = max(1, (len(items) - 1).bit_length())
    order = sorted(range(len(items)), key=lambda i: int(format(i, f"0{bits}b")[::-1], 2))
    return [items[i] for i in order]


def describe(fault):
    doubt = f"\n      ({fault.doubt})" if fault.doubt else ""
    return (f"{fault.path}:{fault.line}  {fault.kind}{fault.edit()}\n"
            f"      {fault.planted_line().strip()}{doubt}")


# ---------------------------------------------------------------- the scratch worktree

def open_scratch(repo, head, folder):
    """A checkout of head to plant faults in: (path, made for this run only,
    the branch it was on before, to put it back on)."""
    if folder and os.path.exists(os.path.join(folder, ".git")):
        path = os.path.abspath(folder)
        if os.path.realpath(path) == os.path.realpath(repo):
            sys.exit("mutants: --scratch is the working tree the tool is called from")
        if git_output(["status", "--porcelain", "--untracked-files=no"], path).strip():
            sys.exit(f"mutants: {path} has uncommitted changes; a scratch folder must not")
        branch = subprocess.run(["git", "symbolic-ref", "--quiet", "--short", "HEAD"], cwd=path,
                                stdout=subprocess.PIPE, text=True).stdout.strip()
        git(["checkout", "--quiet", "--force", "--detach", head], path)
        return path, False, branch
    temporary = not folder
    path = os.path.abspath(folder or os.path.join(tempfile.mkdtemp(prefix="mutants-"), "tree"))
    git(["worktree", "add", "--quiet", "--detach", path, head], repo)
    return path, temporary, ""


def close_scratch(scratch, branch):
    """A kept scratch folder that was on a branch goes back to it."""
    if branch:
        git(["checkout", "--quiet", "--force", branch], scratch)


def remove_scratch(repo, scratch):
    git(["worktree", "remove", "--force", scratch], repo)
    shutil.rmtree(os.path.dirname(scratch), ignore_errors=True)


# ---------------------------------------------------------------- building and testing

class CommandRunner:
    """--build-cmd / --test-cmd: shell commands in the scratch worktree."""

    def __init__(self, args, scratch):
        self.args, self.scratch = args, scratch

    def prepare(self, faults):
        if not self.build(None):
            sys.exit("mutants: the unchanged tree does not build")
        if not self.test(None)[0]:
            sys.exit("mutants: the tests fail on the unchanged tree")

    def build(self, fault):
        return run_shell(self.args.build_cmd, self.scratch, None)[0] == 0

    def same_code(self, fault):
        return False  # what the command builds is unknown

    def test(self, fault, only=None):
        """(all passed, the failed tests, the tests that ran out of time)."""
        status, ran_out = run_shell(self.args.test_cmd, self.scratch, self.args.timeout)
        if ran_out:
            return False, [], ["the test command"]
        return status == 0, [] if status == 0 else ["the test command"], []


class CTestRunner:
    """CMake build in the scratch worktree; each fault builds and runs the
    tests labelled with its folder."""

    def __init__(self, args, scratch):
        self.args, self.scratch = args, scratch
        self.build_dir = os.path.abspath(args.build_dir or os.path.join(scratch, "build-mutants"))
        self.failing = set()  # tests that fail without any fault
        self.tests = []  # CTest's tests: name, command, labels
        self.clean = {}  # object file -> its bytes built from the unchanged tree

    def prepare(self, faults):
        flags = SANITIZED_FLAGS if self.args.sanitize else PLAIN_FLAGS
        step(["cmake", "-S", self.scratch, "-B", self.build_dir] + CMAKE_OPTIONS + flags,
             "configuring")
        self.tests = self.ctest_json()
        for folder in sorted({fault.path.split("/")[0] for fault in faults}):
            if not self.args.tests and not self.tests_of_folder(folder):
                print(f"mutants: warning: no test is labelled {folder}; its faults go unnoticed")
        union = self.first_build(faults)
        self.clean = {path: read_bytes(path) for fault in faults for path in self.objects(fault)}
        print(f"mutants: running the tests once without a fault ({len(union)} tests)")
        passed, failed, ran_out = self.run_ctest(sorted(union), stop_early=False)
        self.failing = set(failed) | set(ran_out)
        for name in sorted(self.failing):
            print(f"mutants: {name} fails without a fault; left out")

    def first_build(self, faults):
        """Builds the tests the faults run and reads their commands again:
        CTest names no command for a program not built yet, and a test named
        otherwise than its program is found only by its command."""
        union = {test["name"]: test for fault in faults for test in self.tests_of(fault)}
        built = self.build_tests(list(union.values()))
        self.tests = self.ctest_json()
        union = {test["name"]: test for fault in faults for test in self.tests_of(fault)}
        if built and any(not test["command"] for test in union.values()):
            built = subprocess.run(["ninja", "-C", self.build_dir, "-j",
                                    str(self.args.jobs)]).returncode == 0
            self.tests = self.ctest_json()
            union = {test["name"]: test for fault in faults for test in self.tests_of(fault)}
        if not built:
            sys.exit("mutants: the unchanged tree does not build (see above)")
        for name, test in sorted(union.items()):
            if not test["command"]:
                print(f"mutants: warning: {name} has no command once built; its faults go unnoticed")
        return union

    def tests_of(self, fault):
        if self.args.tests:
            return [test for test in self.tests if re.search(self.args.tests, test["name"])]
        return self.tests_of_folder(fault.path.split("/")[0])

    def tests_of_folder(self, folder):
        return [test for test in self.tests if folder in test["labels"]]

    def objects(self, fault):
        """The object files built from the fault's source file, when built."""
        source = os.path.realpath(os.path.join(self.scratch, fault.path))
        found = []
        for entry in self.compile_commands():
            if os.path.realpath(os.path.join(entry["directory"], entry["file"])) == source:
                output = entry.get("output") or output_of(entry)
                path = os.path.join(entry["directory"], output or "")
                if output and os.path.exists(path):
                    found.append(path)
        return found

    def compile_commands(self):
        path = os.path.join(self.build_dir, "compile_commands.json")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return json.load(f)

    def build(self, fault):
        objects = [os.path.relpath(path, self.build_dir) for path in self.objects(fault)]
        return self.build_tests(self.tests_of(fault), objects, quiet=True)

    def same_code(self, fault):
        """Whether the fault left every object of its file as the unchanged
        tree built it: then no test can tell it from the unchanged tree."""
        objects = [path for path in self.objects(fault) if path in self.clean]
        return bool(objects) and all(read_bytes(path) == self.clean[path] for path in objects)

    def test(self, fault, only=None):
        """(all passed, the failed tests' names, the names of those that ran
        out of time); only: just these tests."""
        names = [test["name"] for test in self.tests_of(fault)]
        if only and set(only) <= set(names):
            return self.run_ctest(only, stop_early=False)
        return self.run_ctest(names, stop_early=only is None)

    def build_tests(self, tests, extra=(), quiet=False):
        targets = self.targets(tests) + list(extra)
        command = ["ninja", "-C", self.build_dir, "-j", str(self.args.jobs)] + targets
        if quiet:
            return subprocess.run(command, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).returncode == 0
        return subprocess.run(command).returncode == 0

    def targets(self, tests):
        """The ninja targets of the tests: the executable named after each test
        and any built file its command names (ninja adds what those depend on,
        such as the program a test starts)."""
        outputs = set(line.split(":")[0] for line in
                      run(["ninja", "-C", self.build_dir, "-t", "targets", "all"]).splitlines())
        found = set()
        for test in tests:
            words = [test["name"]] + [os.path.relpath(word, self.build_dir)
                                      for word in test.get("command", [])]
            found.update(word for word in words if word in outputs)
        return sorted(found)

    def ctest_json(self):
        """Every test CTest knows, with its command and labels."""
        text = run(["ctest", "--show-only=json-v1"], cwd=self.build_dir, quiet=True)
        tests = []
        for test in json.loads(text).get("tests", []):
            labels = [prop.get("value", []) for prop in test.get("properties", [])
                      if prop.get("name") == "LABELS"]
            tests.append({"name": test["name"], "command": test.get("command", []),
                          "labels": set(labels[0]) if labels else set()})
        return tests

    def run_ctest(self, names, stop_early):
        """(all passed, names of the failed tests, names of those ended at
        --timeout) for the tests named, --jobs at a time. Each runs through
        CTest in a process group of its own, which is ended with everything
        in it when the test is done or its time is up: CTest's --timeout
        yields to a test's TIMEOUT property. stop_early: no test starts once
        one failed, and the running ones are ended uncounted."""
        pending = [name for name in names if name not in self.failing]
        failed, ran_out, running = [], [], {}
        try:
            self.run_pool(pending, running, failed, ran_out, stop_early)
        finally:
            # Also when the tool itself is stopped: no test outlives it.
            for process, _ in running.values():
                end_group(process)
        return not failed and not ran_out, failed, ran_out

    def run_pool(self, pending, running, failed, ran_out, stop_early):
        """run_ctest's loop; fills running, failed and ran_out as it goes."""
        while pending or running:
            while pending and len(running) < self.args.jobs and not (
                    stop_early and (failed or ran_out)):
                name = pending.pop(0)
                running[name] = (start_in_group(["ctest", "-R", f"^{re.escape(name)}$",
                                                 "--timeout", str(self.args.timeout)],
                                                self.build_dir), time.monotonic())
            for name, (process, started) in list(running.items()):
                if process.poll() is not None:
                    end_group(process)
                    del running[name]
                    if process.returncode != 0:
                        failed.append(name)
                elif time.monotonic() - started > self.args.timeout:
                    end_group(process)
                    del running[name]
                    ran_out.append(name)
            if stop_early and (failed or ran_out):
                for process, _ in running.values():
                    end_group(process)
                running.clear()
                pending.clear()
            time.sleep(0.1)


def output_of(entry):
    """The object file a compile command writes (its -o)."""
    words = entry.get("arguments") or shlex.split(entry.get("command", ""))
    for i, word in enumerate(words[:-1]):
        if word == "-o":
            return words[i + 1]
    return None


def make_runner(args, scratch):
    return CommandRunner(args, scratch) if args.build_cmd else CTestRunner(args, scratch)


def try_faults(runner, scratch, faults):
    began = time.monotonic()
    runner.prepare(faults)
    print(f"mutants: build and tests without a fault: {time.monotonic() - began:.0f} s", flush=True)
    results = []
    for number, fault in enumerate(faults, 1):
        began = time.monotonic()
        path = os.path.join(scratch, fault.path)
        with open(path, encoding="utf-8", newline="") as f:
            original = f.read()
        try:
            plant(path, original, fault)
            outcome, by = try_fault(runner, fault)
        finally:
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(original)
        took = time.monotonic() - began
        noticer = f" by {by}" if outcome in ("noticed", "noticed once") and by else ""
        print(f"[{number}/{len(faults)}] {fault.path}:{fault.line}  {fault.kind}{fault.edit()}: "
              f"{outcome}{noticer} ({took:.0f} s)", flush=True)
        results.append((fault, outcome, took))
    return results


def try_fault(runner, fault):
    """The outcome of the planted fault and the tests that failed on it. A
    failure counts once the failed tests fail again: one that passes the
    second time may be a flaky test rather than the fault. A fault that tests
    only ran out of time on is not tried again."""
    if not runner.build(fault):
        return "not compiled", ""
    if runner.same_code(fault):
        return "same code", ""
    passed, failed, ran_out = runner.test(fault)
    if passed:
        return "not noticed", ""
    by = ", ".join(failed + [f"{name} (ran out of time)" for name in ran_out])
    if not failed:
        # A second run would only wait as long again.
        return "noticed", by
    again, _, _ = runner.test(fault, only=failed)
    return ("noticed once" if again else "noticed"), by


def plant(path, original, fault):
    lines = original.split("\n")
    line = lines[fault.line - 1]
    if line.rstrip("\r") != fault.source or line[fault.column:fault.column + len(fault.old)] != fault.old:
        raise RuntimeError(f"{fault.path}:{fault.line} is not as read from git")
    lines[fault.line - 1] = fault.planted_line() + line[len(fault.source):]
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write("\n".join(lines))


SECTIONS = (
    ("Not noticed", lambda fault, outcome: outcome == "not noticed" and not fault.doubt, ""),
    ("Not noticed, perhaps no test can see them",
     lambda fault, outcome: outcome == "not noticed" and fault.doubt,
     "warning: each may be a fault no test can ever see (see the note under it); "
     "look before adding a test"),
    ("No test can see", lambda fault, outcome: outcome == "same code",
     "warning: the file compiles to the same object code with these faults (a value "
     "overwritten before use, a test the compiler settles): no test can notice them; "
     "they point at code that does nothing, not at a missing test"),
    ("Noticed once only", lambda fault, outcome: outcome == "noticed once",
     "warning: the tests that failed passed when run again: a flaky test, or a fault "
     "seen only by timing"),
    ("Not compiled", lambda fault, outcome: outcome == "not compiled", ""),
)


def report(results, seconds):
    for title, belongs, warning in SECTIONS:
        listed = [fault for fault, outcome, _ in results if belongs(fault, outcome)]
        if not listed and warning:
            continue
        print(f"\n{title} ({len(listed)}):")
        if warning:
            print(f"  {warning}")
        for fault in listed:
            print("  " + describe(fault))
    counts = {outcome: sum(1 for _, o, _ in results if o == outcome)
              for outcome in ("noticed", "not noticed", "not compiled", "same code",
                              "noticed once")}
    per_fault = sum(took for _, _, took in results) / max(len(results), 1)
    print(f"\nmutants: {len(results)} faults: {counts['noticed']} noticed, "
          f"{counts['not noticed']} not noticed, {counts['not compiled']} not compiled, "
          f"{counts['same code']} that no test can see, {counts['noticed once']} noticed once "
          f"only; {seconds:.0f} s in all, {per_fault:.1f} s a fault")


# ---------------------------------------------------------------- helpers

def git(arguments, cwd):
    subprocess.run(["git"] + arguments, cwd=cwd, check=True)


def git_output(arguments, cwd):
    return run(["git"] + arguments, cwd=cwd)


def run(command, cwd=None, quiet=False):
    return subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.PIPE, text=True,
                          stderr=subprocess.DEVNULL if quiet else None).stdout


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def run_shell(command, cwd, timeout):
    """(status, ran out of time) of a shell command; one that outlives its
    timeout is ended with everything it started, and counts as failed."""
    process = start_in_group(command, cwd, shell=True)
    try:
        status = process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        end_group(process)
        return -1, True
    end_group(process)
    return status, False


def start_in_group(command, cwd, shell=False):
    """A process in a session (and so a process group) of its own, quiet."""
    return subprocess.Popen(command, shell=shell, cwd=cwd, start_new_session=True,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def end_group(process):
    """Ends the process's group, whatever is left of it, and reaps the process."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    process.wait()


def step(command, what):
    print(f"mutants: {what}", flush=True)
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    sys.exit(main())
