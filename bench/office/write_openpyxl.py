# The openpyxl peer of the write benchmark: the same cells and formats from a TSV table
# (title line, header line, rows), saved as .xlsx.
import sys

import openpyxl
from openpyxl.styles import Alignment, Border, Font, Side

src, out = sys.argv[1], sys.argv[2]
with open(src, encoding="utf-8") as f:
    lines = f.read().split("\n")
title, header, rows = lines[0], lines[1].split("\t"), [l.split("\t") for l in lines[2:] if l]
n = len(header)
thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
center = Alignment(horizontal="center")

wb = openpyxl.Workbook()
ws = wb.active
ws.title = "sheet1"
ws.merge_cells(start_row=1, start_column=1, end_row=1, end_column=n)
ws.cell(row=1, column=1, value=title).font = Font(size=20, bold=False)
ws.row_dimensions[2].height = 30
for c, h in enumerate(header, 1):
    cell = ws.cell(row=2, column=c, value=h)
    cell.alignment = center
    cell.border = box
for r, values in enumerate(rows, 3):
    for c, v in enumerate(values, 1):
        if c == n:
            cell = ws.cell(row=r, column=c, value=float(v))
        else:
            cell = ws.cell(row=r, column=c, value=v)
            cell.number_format = "@"
        cell.border = box
wb.save(out)
