"""Prints what a spreadsheet reader sees in a workbook, as JSON: per sheet its merged ranges,
row heights, and every cell's value, type, number format, alignment, font size and borders."""
import json
import sys

import openpyxl

wb = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": wb.sheetnames, "active": wb.active.title, "data": {}}
for ws in wb.worksheets:
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            b = c.border
            edges = "".join(k for k, side in (("L", b.left), ("T", b.top), ("R", b.right), ("B", b.bottom))
                            if side is not None and side.style == "thin")
            if c.value is None and not edges:
                continue
            cells[c.coordinate] = {
                "value": c.value if isinstance(c.value, (int, float, str)) or c.value is None else str(c.value),
                "type": type(c.value).__name__,
                "format": c.number_format,
                "align": c.alignment.horizontal,
                "size": c.font.sz,
                "bold": bool(c.font.b),
                "borders": edges,
            }
    out["data"][ws.title] = {
        "merged": sorted(str(r) for r in ws.merged_cells.ranges),
        "row2height": ws.row_dimensions[2].height,
        "maxrow": ws.max_row,
        "cells": cells,
    }
json.dump(out, sys.stdout, ensure_ascii=False)
