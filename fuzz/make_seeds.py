#!/usr/bin/python3
# Writes seed workbooks for the .xlsx reader's fuzzer into the folder given: one saved by
# openpyxl (shared strings, number and date formats, a second sheet) and copies of the seeds
# with every part stored uncompressed, so that mutations reach the XML directly.
import datetime
import os
import sys
import zipfile

import openpyxl

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "登记"
ws["B3"] = "城关镇"
ws["C3"] = 440304198001010005
ws["D3"] = "44030419800101005X"
ws["B4"] = 3.14159; ws["B4"].number_format = "0.00"
ws["C4"] = 0.256; ws["C4"].number_format = "0.0%"
ws["D4"] = datetime.date(2020, 1, 5); ws["D4"].number_format = 'yyyy"年"m"月"d"日" aaaa'
ws["B5"] = 1234567; ws["B5"].number_format = "#,##0;[Red](#,##0);\"零\""
ws["C5"] = 0.75; ws["C5"].number_format = "上午/下午h\"时\"mm\"分\""
ws["D5"] = True
ws["B6"] = 12345; ws["B6"].number_format = "##0.0E+0"
wb.create_sheet("其他")["A1"] = "x"
seed = os.path.join(out, "openpyxl.xlsx")
wb.save(seed)

with zipfile.ZipFile(seed) as src, zipfile.ZipFile(os.path.join(out, "stored.xlsx"), "w", zipfile.ZIP_STORED) as dst:
    for item in src.infolist():
        dst.writestr(item.filename, src.read(item.filename))
