#!/bin/sh
# Regenerates the spreadsheets in this folder with two independent writers:
# Debian's python3-openpyxl and libxlsxwriter-dev.
set -e
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 "$here/make_openpyxl.py"
cc "$here/make_xlsxwriter.c" -o /tmp/ovt_make_xlsxwriter -lxlsxwriter
/tmp/ovt_make_xlsxwriter "$here"
rm -f /tmp/ovt_make_xlsxwriter
