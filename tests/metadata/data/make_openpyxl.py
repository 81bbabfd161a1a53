#!/usr/bin/python3
"""Writes the openpyxl-made spreadsheets the metadata tests read.

Run with Debian's python3-openpyxl: /usr/bin/python3 make_openpyxl.py
The files are committed, so the tests themselves need no Python package.
"""
import datetime
import os
import shutil
import zipfile

import openpyxl
from openpyxl.styles import Font
from openpyxl.utils.datetime import CALENDAR_MAC_1904

HERE = os.path.dirname(os.path.abspath(__file__))


def out(name):
    return os.path.join(HERE, name)


def types():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws["A1"] = "text"
    ws["B1"] = 42
    ws["C1"] = -2.25
    ws["D1"] = True
    ws["E1"] = "#DIV/0!"                      # an error value
    ws["F1"] = datetime.datetime(2024, 3, 5, 10, 30)
    ws["G1"] = datetime.date(2024, 3, 5)
    ws["H1"] = datetime.time(13, 45)
    ws["I1"] = "=1+1"                         # a formula without a cached value
    ws["J1"] = "Z\u00fcrich \u20ac"
    ws["K1"] = False
    ws["A2"].font = Font(bold=True)            # styled blank
    ws["B2"] = 45000.5
    ws["B2"].number_format = "dd/mm/yyyy hh:mm"
    ws["C2"] = 45000
    ws["C2"].number_format = "0.00"
    ws["D2"] = 45000
    ws["D2"].number_format = "[Red]0.00"
    ws["E2"] = 1.5
    ws["E2"].number_format = "[h]:mm:ss"
    ws["F2"] = 12
    ws["F2"].number_format = '"Day" 0'
    ws["G2"] = 0.25
    ws["G2"].number_format = "mm:ss"
    ws["H2"] = 45000
    ws["H2"].number_format = "d-mmm-yy"
    ws["I2"] = 45000
    ws["I2"].number_format = "mmmm"
    ws["A3"] = 1e-3
    ws["B3"] = 1234567.891
    wb.save(out("op_types.xlsx"))


def iso_dates():
    wb = openpyxl.Workbook(iso_dates=True)
    ws = wb.active
    ws["A1"] = datetime.datetime(2024, 3, 5, 10, 30, 15)
    wb.save(out("op_iso.xlsx"))


def date1904():
    wb = openpyxl.Workbook()
    wb.epoch = CALENDAR_MAC_1904
    ws = wb.active
    ws["A1"] = datetime.datetime(2024, 3, 5, 10, 30)
    ws["B1"] = datetime.date(1904, 1, 2)
    ws["C1"] = 3
    wb.save(out("op_1904.xlsx"))


def active_second():
    wb = openpyxl.Workbook()
    wb.active.title = "First"
    wb.active["A1"] = "first"
    second = wb.create_sheet("Second")
    second["A1"] = "second"
    second["B3"] = 7
    wb.active = 1
    wb.save(out("op_active1.xlsx"))


def rewrite(source, target, part, change):
    with zipfile.ZipFile(out(source)) as zin, zipfile.ZipFile(out(target), "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            if item.filename == part:
                data = change(data)
            zout.writestr(item, data)


def hostile():
    # A DTD with an entity: refused outright, never expanded.
    rewrite("op_types.xlsx", "op_doctype.xlsx", "xl/worksheets/sheet1.xml",
            lambda d: d.replace(b"<worksheet", b'<!DOCTYPE worksheet [<!ENTITY x "boom">]><worksheet', 1)
            .replace(b"<v>42</v>", b"<v>&x;</v>", 1))
    rewrite("op_types.xlsx", "op_badxml.xlsx", "xl/worksheets/sheet1.xml",
            lambda d: d.replace(b"</sheetData>", b"<row><c></sheetData>", 1))
    with open(out("op_types.xlsx"), "rb") as f:
        data = f.read()
    with open(out("op_truncated.xlsx"), "wb") as f:
        f.write(data[:len(data) // 2])
    with open(out("not_a_zip.xlsx"), "w") as f:
        f.write("Name,Title\nreport.pdf,Report\n")


def metadata_sheet(name, rows, iso=False):
    wb = openpyxl.Workbook(iso_dates=iso)
    ws = wb.active
    for row in rows:
        ws.append(row)
    wb.save(out(name))


def imports():
    # Headers named after the fields of the fake's "Meta" folder forms.
    metadata_sheet("import_basic.xlsx", [
        ["file", "Title", "DESCRIPTION", "Status", "Pages", "Approved", "When", "Kind", "Unknown",
         "Price", "Score", "Day", "Grade"],
        ["a.txt", "Alpha \u00e9t\u00e9", "first file", "final", 3.14159, "yes", "31/12/2022 23:59", "Memo", "x",
         5, 4, datetime.date(2024, 3, 5), None],
        ["b.txt", "Beta", None, "unknown", None, "True", "2022-12-31", "nomatch", None, None, None, None,
         "Low"],
        ["missing.txt", "Gamma"],
        ["r.txt", "Reserved"],
        ["c.txt", "Delta", None, None, None, True, datetime.datetime(2023, 1, 2, 3, 4), "---"],
        [None, "after the gap"],
        ["d.txt", "never read"],
    ])
    metadata_sheet("import_gap.xlsx", [
        ["file", "Title", None, "Pages"],
        ["a.txt", "Alpha", "skipped", 7],
    ])


def choices():
    # Choice cells against a form whose lists share first values (the test
    # scripts it): a first, a shared, a last value, none, letter case, empty,
    # "---". Grade is required, Kind is not.
    metadata_sheet("import_choices.xlsx", [
        ["file", "Kind", "Grade"],
        ["first.txt", "Letter", "High"],
        ["shared.txt", "Memo", "Low"],
        ["last.txt", "Note", "Top"],
        ["none.txt", "Notes", "Medium"],
        ["case.txt", "memo", "low"],
        ["empty.txt", None, None],
        ["dash.txt", "---", "---"],
    ])


def headers():
    # Headers linked automatically against a scripted form with two fields
    # named Title and one named Description: exact names first, then the
    # description and status in any letters.
    metadata_sheet("import_headers.xlsx", [
        ["file", "Title", "title", "Description", "DESCRIPTION", "status", "Other"],
        ["a.txt", "T1", "t2", "D1", "D2", "final", "o"],
    ])


# One value per row, under a number, a currency and a text field, with
# dates: the import's texts of values of every magnitude.
NUMBERS = [0, 1, 7, 12.5, 3.14159, 0.1, 0.125, 2.675, -2.25, 7498.5, 45292, 99999.5, 99999.999999,
           100000, 123456.789, 1e-05, 0.001, 1e15, 1234567890123.25, -0.5, 1 / 3, 12.0000001]


def numbers():
    rows = [["file", "Pages", "Price", "Title", "Day", "When"]]
    for i, number in enumerate(NUMBERS):
        rows.append(["n%d.txt" % i, number, number, number,
                     datetime.date(1900 + 97 * i, 1 + i % 12, 1 + i), "31/12/2022 23:59"])
    metadata_sheet("import_numbers.xlsx", rows)


if __name__ == "__main__":
    types()
    iso_dates()
    date1904()
    active_second()
    hostile()
    imports()
    choices()
    headers()
    numbers()
