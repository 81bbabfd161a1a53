#!/usr/bin/python3
"""Writes a metadata.xlsx of N rows x 10 columns with openpyxl: the file name
column and nine fields of the fake service's "Meta" folder forms."""
import datetime
import sys

import openpyxl

path, rows = sys.argv[1], int(sys.argv[2])
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet()
ws.append(["file", "Title", "Pages", "Approved", "When", "Kind", "Price", "Score", "Day", "Grade"])
for i in range(rows):
    ws.append(["file%06d.txt" % i, "Title of document %d" % i, i * 1.5, "yes" if i % 2 else "no",
               "31/12/2022 23:%02d" % (i % 60), "Memo" if i % 3 else "Letter", i % 1000,
               i % 5, datetime.date(2024, 1, 1) + datetime.timedelta(days=i % 365), "Low"])
wb.save(path)
