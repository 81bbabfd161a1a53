#!/usr/bin/python3
"""Writes spreadsheets with features the other fixtures leave out: hidden
sheets with a later active sheet, merged cells, dates typed as text, shared
formulas with cached values, namespace prefixes, cells without references,
phonetic runs and absolute relation targets.

Run with Debian's python3-openpyxl: /usr/bin/python3 make_extra.py
"""
import datetime
import os
import re
import zipfile

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))


def out(name):
    return os.path.join(HERE, name)


def rewrite(source, target, changes, added=None):
    with zipfile.ZipFile(out(source)) as zin, zipfile.ZipFile(out(target), "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            if item.filename in changes:
                data = changes[item.filename](data)
            zout.writestr(item, data)
        for name, data in (added or {}).items():
            zout.writestr(name, data)


def hidden_and_merged():
    wb = openpyxl.Workbook()
    first = wb.active
    first.title = "Hidden"
    first["A1"] = "hidden"
    first.sheet_state = "hidden"
    second = wb.create_sheet("Other")
    second["A1"] = "other"
    third = wb.create_sheet("Data")
    third["A1"] = "file"
    third["B1"] = "Title"
    third["A2"] = "a.txt"
    third["B2"] = "merged title"
    third.merge_cells("B2:C3")
    third["A3"] = "2024-03-05"                # a date typed as text
    third["A4"] = "05/03/2024 10:30"
    third["B4"] = datetime.datetime(2024, 3, 5, 10, 30)
    wb.active = 2
    wb.save(out("qa_hidden_merged.xlsx"))


SHARED_SHEET = b"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><x:sheetData>
<x:row r="1"><x:c r="A1"><x:v>1</x:v></x:c><x:c r="B1"><x:f t="shared" ref="B1:B3" si="0">A1*2</x:f><x:v>2</x:v></x:c><x:c r="C1" t="s"><x:v>0</x:v></x:c></x:row>
<x:row r="2"><x:c r="A2"><x:v>2</x:v></x:c><x:c r="B2"><x:f t="shared" si="0"/><x:v>4</x:v></x:c><x:c r="C2" t="str"><x:f>"a"&amp;"b"</x:f><x:v>ab</x:v></x:c></x:row>
<x:row r="3"><x:c r="A3"><x:v>3</x:v></x:c><x:c r="B3"><x:f t="shared" si="0"/><x:v>6</x:v></x:c></x:row>
<x:row><x:c t="inlineStr"><x:is><x:t xml:space="preserve"> lead</x:t></x:is></x:c><x:c><x:v>5</x:v></x:c></x:row>
</x:sheetData></x:worksheet>"""

SHARED_STRINGS = b"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="1" uniqueCount="1"><si><r><t>Tokyo</t></r><rPh sb="0" eb="2"><t>toukyou</t></rPh></si></sst>"""


def shared_formulas():
    # openpyxl writes none of these; the sheet part is written by hand in the
    # prefixed form some producers use, reached through an absolute target.
    wb = openpyxl.Workbook()
    wb.active["A1"] = "placeholder"
    wb.active["B1"] = "shared"
    wb.save(out("qa_tmp.xlsx"))

    def rels(data):
        data = re.sub(rb'Target="(/xl/)?worksheets/sheet1.xml"', b'Target="/xl/worksheets/sheet1.xml"', data)
        return data.replace(b"</Relationships>", b'<Relationship Type="http://schemas.openxmlformats.org/'
                            b'officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml" '
                            b'Id="rId9"/></Relationships>')

    def types(data):
        return data.replace(b"</Types>", b'<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
                            b'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')

    rewrite("qa_tmp.xlsx", "qa_shared.xlsx", {
        "xl/worksheets/sheet1.xml": lambda d: SHARED_SHEET,
        "xl/_rels/workbook.xml.rels": rels,
        "[Content_Types].xml": types,
    }, {"xl/sharedStrings.xml": SHARED_STRINGS})
    os.remove(out("qa_tmp.xlsx"))


class Unseekable:
    # A stream that can't seek makes zipfile write sizes after each entry
    # (data descriptors), as streaming writers do.
    def __init__(self, f):
        self.f = f
        self.written = 0

    def write(self, data):
        self.written += len(data)
        return self.f.write(data)

    def tell(self):
        return self.written

    def seekable(self):
        return False

    def flush(self):
        self.f.flush()


def streamed():
    with zipfile.ZipFile(out("qa_hidden_merged.xlsx")) as zin, open(out("qa_streamed.xlsx"), "wb") as f:
        with zipfile.ZipFile(Unseekable(f), "w", zipfile.ZIP_DEFLATED) as zout:
            for item in zin.infolist():
                with zout.open(item.filename, "w") as part:
                    part.write(zin.read(item.filename))


HOSTILE_SHEET = b"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="1"><c r="A1" t="inlineStr"><is><t>ok</t></is></c></row>
<row r="2"><c r="B2" s="9999"><v>5</v></c><c r="C2" t="s"><v>99</v></c><c r="D2" t="s"><v>-1</v></c>
<c r="E2"><v>1e400</v></c><c r="F2"><v>nan</v></c><c r="G2" t="b"><v>7</v></c><c r="H2" t="d"><v>not a date</v></c></row>
<row r="99999999999999999999"><c r="A99999999999999999999"><v>1</v></c></row>
<row r="-5"><c r="A0"><v>2</v></c><c r="1A"><v>3</v></c><c r="XFE1"><v>4</v></c><c r=""><v>5</v></c>
<c r="ZZZZZZZZZZZZZZ1"><v>6</v></c><c r="A-1"><v>7</v></c></row>
<row r="2147483648"><c><v>8</v></c></row>
</sheetData></worksheet>"""


def hostile_refs():
    # Cell references, indices and values no writer makes: read without a crash.
    wb = openpyxl.Workbook()
    wb.active["A1"] = "placeholder"
    wb.save(out("qa_tmp.xlsx"))
    rewrite("qa_tmp.xlsx", "qa_hostile_refs.xlsx", {"xl/worksheets/sheet1.xml": lambda d: HOSTILE_SHEET})
    os.remove(out("qa_tmp.xlsx"))


if __name__ == "__main__":
    hostile_refs()
    hidden_and_merged()
    shared_formulas()
    streamed()
