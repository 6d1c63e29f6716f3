#!/usr/bin/python3
"""A project workbook written by python3-odf with two "scripts" sheets: make_scripts_fixture.py OUT.ods"""
import sys

from odf.opendocument import OpenDocumentSpreadsheet
from odf.table import Table, TableRow, TableCell
from odf.text import P, Span


def row(*cells):
    r = TableRow()
    for c in cells:
        r.addElement(c)
    return r


def text(*paragraphs):
    cell = TableCell(valuetype="string")
    for p in paragraphs:
        cell.addElement(p if not isinstance(p, str) else P(text=p))
    return cell


def number(value):
    return TableCell(valuetype="float", value=str(value))


doc = OpenDocumentSpreadsheet()
notes = Table(name="notes")
notes.addElement(row(text("mine")))
doc.spreadsheet.addElement(notes)

scripts = Table(name="scripts")
scripts.addElement(row(text("CueId"), text("Script")))
scripts.addElement(row(number(7), text("a", "b")))
styled = P()
styled.addElement(Span(text="sendOSC('/x')"))
styled.addText(" -- note")
scripts.addElement(row(number(8), text(styled)))
doc.spreadsheet.addElement(scripts)

later = Table(name="scripts")
later.addElement(row(number(9), text("ignored")))
doc.spreadsheet.addElement(later)

doc.save(sys.argv[1])
