#!/usr/bin/python3
"""Copies a workbook with a comment of N MiB put into its worksheet, just
inside <sheetData>: add_comment.py <in.xlsx> <out.xlsx> <MiB>"""
import sys
import zipfile

source, target, mib = sys.argv[1], sys.argv[2], int(sys.argv[3])
comment = b"<!--" + b"x" * (mib * 1024 * 1024) + b"-->"
with zipfile.ZipFile(source) as zin, \
        zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zout:
    for item in zin.infolist():
        data = zin.read(item.filename)
        if item.filename.startswith("xl/worksheets/"):
            data = data.replace(b"<sheetData>", b"<sheetData>" + comment, 1)
        zout.writestr(item, data, zipfile.ZIP_DEFLATED)
