#!/usr/bin/python3
"""Loads every cell of a workbook's active sheet with openpyxl in read-only
mode; prints seconds, peak memory (KiB) and the number of cells."""
import resource
import sys
import time

import openpyxl

start = time.perf_counter()
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
cells = 0
for row in wb.active.iter_rows(values_only=True):
    for value in row:
        cells += 1
wb.close()
seconds = time.perf_counter() - start
print("%.3f %d %d" % (seconds, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, cells))
