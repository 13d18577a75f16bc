#!/usr/bin/python3
"""Workbooks for the sheet editing tests, and a dump of what a workbook holds.

  sheets_workbooks.py make FOLDER   writes features.xlsx and dates1904.xlsx
  sheets_workbooks.py dump FILE     prints formulas, values, merges, validations,
                                    conditional formats, defined names and chart
                                    references as JSON
"""
import datetime
import json
import re
import sys
import zipfile

import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.formatting.rule import CellIsRule
from openpyxl.utils.datetime import CALENDAR_MAC_1904
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.datavalidation import DataValidation


def make_features(path):
    wb = openpyxl.Workbook()
    data = wb.active
    data.title = "Data"
    data.append(["Item", "Amount", "Double", "Choice", "When"])
    for i in range(1, 11):
        data.append(["item %d" % i, i * 10, "=B%d*2" % (i + 1), "yes", datetime.date(2024, 1, i)])
        data.cell(row=i + 1, column=5).number_format = "yyyy-mm-dd"
    data["B12"] = "=SUM(B2:B11)"
    data["A13"] = "Shared & <text>"
    data["A14"] = "merged"
    data.merge_cells("A14:B15")
    data.merge_cells("D2:D3")
    validation = DataValidation(type="list", formula1='"yes,no"')
    validation.add("D2:D11")
    data.add_data_validation(validation)
    lone = DataValidation(type="whole", operator="greaterThan", formula1="0")
    lone.add("F5")
    data.add_data_validation(lone)
    data.conditional_formatting.add("B2:B11", CellIsRule(operator="greaterThan", formula=["$B$6"], fill=None))
    wb.defined_names.append(DefinedName("Total", attr_text="Data!$B$12"))
    wb.defined_names.append(DefinedName("Block", attr_text="Data!$A$2:$B$11"))
    chart = BarChart()
    chart.add_data(Reference(data, min_col=2, min_row=2, max_row=11))
    data.add_chart(chart, "H8")
    other = wb.create_sheet("Other")
    other["A1"] = "=Data!B5"
    other["A2"] = "=SUM(Data!B2:B11)"
    other["A3"] = "=A1+1"
    plain = wb.create_sheet("Plain")
    plain["A1"] = "untouched"
    wb.save(path)
    # openpyxl writes no shared formulas; make column C one shared group, as
    # spreadsheet applications write a filled-down formula.
    with zipfile.ZipFile(path) as source:
        items = [(info, source.read(info.filename)) for info in source.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as target:
        for info, content in items:
            if info.filename == "xl/worksheets/sheet1.xml":
                text = content.decode("utf-8")
                text = text.replace('<c r="C2"><f>B2*2</f><v></v></c>', '<c r="C2"><f t="shared" ref="C2:C11" si="0">B2*2</f><v>20</v></c>')
                for row in range(3, 12):
                    text = text.replace('<c r="C%d"><f>B%d*2</f><v></v></c>' % (row, row), '<c r="C%d"><f t="shared" si="0"/><v>%d</v></c>' % (row, (row - 1) * 20))
                assert 't="shared" si="0"/>' in text, "openpyxl wrote formulas differently"
                content = text.encode("utf-8")
            target.writestr(info, content)


def make_dates1904(path):
    wb = openpyxl.Workbook()
    wb.epoch = CALENDAR_MAC_1904
    sheet = wb.active
    sheet["A1"] = datetime.datetime(2024, 2, 5, 7, 5)
    sheet["A1"].number_format = "yyyy-mm-dd hh:mm"
    sheet["A2"] = datetime.date(1904, 1, 1)
    sheet["A2"].number_format = "yyyy-mm-dd"
    sheet["A3"] = datetime.time(18, 0)
    sheet["A3"].number_format = "hh:mm"
    wb.save(path)


def dump(path):
    wb = openpyxl.load_workbook(path)
    out = {"sheets": {}, "names": {}, "charts": []}
    for name in wb.sheetnames:
        ws = wb[name]
        cells = {}
        for row in ws.iter_rows():
            for cell in row:
                if cell.value is not None:
                    value = cell.value
                    if isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
                        value = value.isoformat()
                    cells[cell.coordinate] = value
        out["sheets"][name] = {
            "cells": cells,
            "merges": sorted(str(r) for r in ws.merged_cells.ranges),
            "validations": [str(v.sqref) for v in ws.data_validations.dataValidation],
            "conditional": [str(r.sqref) for r in ws.conditional_formatting],
            "conditionalFormulas": [f for r in ws.conditional_formatting for rule in r.rules for f in rule.formula],
        }
    for defined in wb.defined_names.definedName:
        out["names"][defined.name] = defined.attr_text
    with zipfile.ZipFile(path) as package:
        for name in package.namelist():
            if re.match(r"xl/charts/chart[^/]*\.xml$", name):
                out["charts"] += re.findall(r"<(?:c:)?f>([^<]*)</(?:c:)?f>", package.read(name).decode("utf-8"))
    print(json.dumps(out, sort_keys=True))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make_features(sys.argv[2] + "/features.xlsx")
        make_dates1904(sys.argv[2] + "/dates1904.xlsx")
    else:
        dump(sys.argv[2])
