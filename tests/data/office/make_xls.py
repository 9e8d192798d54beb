#!/usr/bin/python3
# Makes registry.xls, the small old-style workbook the office tests read (needs python3-xlwt).
# Data start at B2: a title, a header row and three records; a second sheet follows.
import datetime
import os
import xlwt

wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("登记")
ws.write(1, 1, "全县建档立卡扶贫库")
for c, h in enumerate(["乡镇", "村", "姓名", "证件号码"]):
    ws.write(2, 1 + c, h)
ws.write(3, 1, "城关镇"); ws.write(3, 2, "东村"); ws.write(3, 3, "张三"); ws.write(3, 4, "44030419800101005X")
ws.write(4, 1, "城关镇"); ws.write(4, 2, "西村"); ws.write(4, 3, 12345); ws.write(4, 4, 440304198001010005)
date = xlwt.easyxf(num_format_str="yyyy-mm-dd")
ws.write(5, 1, "河口乡"); ws.write(5, 2, "南村"); ws.write(5, 3, datetime.date(2020, 1, 5), date); ws.write(5, 4, 1 / 3)
wb.add_sheet("其他").write(0, 0, "不读")
wb.save(os.path.join(os.path.dirname(os.path.abspath(__file__)), "registry.xls"))
