#!/usr/bin/python3
"""Loads every cell of a workbook's active sheet with openpyxl in read-only
mode; prints the time the reading took and its CPU time, measured inside the
process after the imports, and the number of cells:
"work=<s> work_cpu=<s> cells=<n>"."""
import sys
import time

import openpyxl

start, cpu_start = time.perf_counter(), time.process_time()
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
cells = 0
for row in wb.active.iter_rows(values_only=True):
    for value in row:
        cells += 1
wb.close()
print("work=%.4f work_cpu=%.4f cells=%d" % (time.perf_counter() - start,
                                            time.process_time() - cpu_start, cells))
