"""Prints, as JSON, LibreOffice's SUM of one column of every sheet of a workbook: a copy of the
workbook gets a first sheet of SUM formulas, which LibreOffice computes while converting it.
Arguments: the workbook, the column letter, the first row summed, a scratch folder."""
import csv
import json
import os
import subprocess
import sys

import openpyxl

path, column, first, scratch = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
wb = openpyxl.load_workbook(path)
names = list(wb.sheetnames)
sums = wb.create_sheet("sums", 0)
for i, name in enumerate(names):
    sums.cell(row=i + 1, column=1, value=f"=SUM('{name}'!{column}{first}:{column}1048576)")
wb.active = 0
copy = os.path.join(scratch, "with_sums.xlsx")
wb.save(copy)
subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(scratch, "profile"), "--headless",
                "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1", "--outdir", scratch, copy],
               check=True, capture_output=True, timeout=120)
with open(os.path.join(scratch, "with_sums.csv"), encoding="utf-8", newline="") as f:
    shown = [row[0] for row in csv.reader(f)]
print(json.dumps(dict(zip(names, shown)), ensure_ascii=False))
