# The openpyxl peer of the read benchmark: every value of the first sheet in read-only mode.
import sys

import openpyxl

wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
ws = wb.worksheets[0]
chars = 0
for row in ws.iter_rows(values_only=True):
    for v in row:
        if v is not None:
            chars += len(str(v))
print(chars)
