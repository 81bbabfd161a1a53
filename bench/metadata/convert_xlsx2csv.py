#!/usr/bin/python3
"""Converts a workbook's first sheet to CSV with Debian's xlsx2csv, as its
command does, the CSV thrown away; prints the time the conversion took and
its CPU time, measured inside the process after the imports:
"work=<s> work_cpu=<s>"."""
import importlib.machinery
import importlib.util
import os
import sys
import time

# The command is a script, not a module on the path: loaded from its file.
loader = importlib.machinery.SourceFileLoader("xlsx2csv", "/usr/bin/xlsx2csv")
spec = importlib.util.spec_from_loader("xlsx2csv", loader)
xlsx2csv = importlib.util.module_from_spec(spec)
loader.exec_module(xlsx2csv)

start, cpu_start = time.perf_counter(), time.process_time()
with open(os.devnull, "w", encoding="utf-8", newline="") as out:
    xlsx2csv.Xlsx2csv(sys.argv[1], outputencoding="utf-8").convert(out)
print("work=%.4f work_cpu=%.4f" % (time.perf_counter() - start, time.process_time() - cpu_start))
