#!/usr/bin/python3
"""Writes the sample workbooks read by tests/core/readers/XlsxRealFilesTest.cpp, with two
spreadsheet writers that Debian packages: openpyxl (inline strings, formulas without a cached
result) and XlsxWriter (shared strings, cached formula results).

Run with Debian's Python: /usr/bin/python3 tests/data/xlsx/make_workbooks.py
"""
import datetime
import os

import openpyxl
import xlsxwriter
from openpyxl.utils.datetime import CALENDAR_MAC_1904

HERE = os.path.dirname(os.path.abspath(__file__))
FIXED = datetime.datetime(2024, 1, 2, 3, 4, 5)

ROWS = [
    ["Titre", "Site", "Identifiant", "Mot de passe", "Créé le", "Montant", "Code"],
    ["Banque", "https://banque.fr", "alice", "s3cr3t!", datetime.datetime(2023, 3, 15), 1234.5, 123],
    [],  # an empty row
    ["Messagerie", "mail.example", "bob@example.org", "p@ss mot", datetime.datetime(2023, 3, 15, 18, 0), -0.25, 42],
    ["Vieux", None, "carol", "x", datetime.datetime(1904, 1, 1), 0.1, 7],
]


def openpyxl_workbook(name, date1904):
    wb = openpyxl.Workbook()
    if date1904:
        wb.epoch = CALENDAR_MAC_1904
    sheet = wb.active
    sheet.title = "Comptes"
    for row in ROWS:
        sheet.append(row)
    for row in sheet.iter_rows(min_row=2, min_col=7, max_col=7):
        for cell in row:
            cell.number_format = "00000"
    for row in sheet.iter_rows(min_row=2, min_col=5, max_col=5):
        for cell in row:
            cell.number_format = "dd/mm/yyyy hh:mm"

    notes = wb.create_sheet("Notes")
    notes["A1"] = "Note"
    notes["A2"] = "Ligne 1\nLigne 2"
    notes["B2"] = True
    notes["C2"] = False
    notes["D2"] = "=1+1"  # openpyxl stores no result: the cell reads empty

    hidden = wb.create_sheet("Cachée")
    hidden.sheet_state = "hidden"
    hidden["B3"] = "caché"

    wb.create_sheet("Vide")
    wb.properties.created = FIXED
    wb.properties.modified = FIXED
    wb.save(os.path.join(HERE, name))


def xlsxwriter_workbook(name, date1904):
    wb = xlsxwriter.Workbook(os.path.join(HERE, name), {"date_1904": date1904})
    wb.set_properties({"created": FIXED})
    date = wb.add_format({"num_format": "dd/mm/yyyy hh:mm"})
    code = wb.add_format({"num_format": "00000"})
    sheet = wb.add_worksheet("Comptes")
    for r, row in enumerate(ROWS):
        for c, value in enumerate(row):
            if isinstance(value, datetime.datetime):
                sheet.write_datetime(r, c, value, date)
            elif c == 6 and r > 0:
                sheet.write_number(r, c, value, code)
            elif value is not None:
                sheet.write(r, c, value)

    chart = wb.add_chart({"type": "line"})
    chart.add_series({"values": "=Calculs!$A$2:$B$2"})
    wb.add_chartsheet("Graphique").set_chart(chart)  # skipped by the reader

    sums = wb.add_worksheet("Calculs")
    sums.write_row(0, 0, ["Quantité", "Prix", "Total", "Titre"])
    sums.write_row(1, 0, [3, 2.5])
    sums.write_formula(1, 2, "=A2*B2", None, 7.5)
    sums.write_formula(1, 3, '=Comptes!A2&" en ligne"', None, "Banque en ligne")
    sums.write_row(2, 0, ["Banque", "Banque"])  # the same shared string twice
    wb.close()


openpyxl_workbook("openpyxl-1900.xlsx", False)
openpyxl_workbook("openpyxl-1904.xlsx", True)
xlsxwriter_workbook("xlsxwriter-1900.xlsx", False)
xlsxwriter_workbook("xlsxwriter-1904.xlsx", True)
