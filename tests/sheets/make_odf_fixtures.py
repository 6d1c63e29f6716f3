#!/usr/bin/python3
"""Workbooks written by python3-odf (and raw ZIP packages) that the sheet tests read: make_odf_fixtures.py OUTDIR."""
import struct
import sys
import zipfile

from odf.opendocument import OpenDocumentSpreadsheet
from odf.table import Table, TableColumn, TableRow, TableCell
from odf.text import P, Span, S

out = sys.argv[1]


def text_cell(*paragraphs):
    cell = TableCell(valuetype="string")
    for p in paragraphs:
        cell.addElement(p)
    return cell


def spans():
    doc = OpenDocumentSpreadsheet()
    table = Table(name="cuelist")
    table.addElement(TableColumn(numbercolumnsrepeated=3))
    row = TableRow()
    p = P()
    p.addElement(Span(text="red"))
    p.addText(" ")
    p.addElement(Span(text="blue"))
    row.addElement(text_cell(p))
    p = P(text="a")
    p.addElement(S(c=3))
    p.addText("b")
    row.addElement(text_cell(p))
    row.addElement(text_cell(P(text="line one"), P(text="line two")))
    table.addElement(row)
    doc.spreadsheet.addElement(table)
    doc.save(out + "/spans.ods")


def repeats():
    doc = OpenDocumentSpreadsheet()
    table = Table(name="setlist")
    table.addElement(TableColumn(numbercolumnsrepeated=1024))
    row = TableRow(numberrowsrepeated=3)
    row.addElement(TableCell(numbercolumnsrepeated=2))
    row.addElement(TableCell(valuetype="float", value="7", numbercolumnsrepeated=2))
    row.addElement(TableCell(numbercolumnsrepeated=1020))
    table.addElement(row)
    row = TableRow(numberrowsrepeated=1048573)
    row.addElement(TableCell(numbercolumnsrepeated=1024))
    table.addElement(row)
    doc.spreadsheet.addElement(table)
    doc.save(out + "/repeats.ods")


def twins():
    doc = OpenDocumentSpreadsheet()
    for name, value in (("cuelist", "first"), ("notes", "mine"), ("cuelist", "second")):
        table = Table(name=name)
        table.addElement(TableColumn())
        row = TableRow()
        row.addElement(text_cell(P(text=value)))
        table.addElement(row)
        doc.spreadsheet.addElement(table)
    doc.save(out + "/twins.ods")


def zeros():
    """content.xml of 1 GiB of zeros whose headers claim 1000 bytes: only counting while inflating stops it."""
    path = out + "/zeros.ods"
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet",
                   compress_type=zipfile.ZIP_STORED)
        chunk = bytes(1 << 20)
        with z.open("content.xml", "w") as f:
            for _ in range(1024):
                f.write(chunk)
    data = bytearray(open(path, "rb").read())
    name = b"content.xml"
    # Local header: name at 30, size at 22; central directory entry: name at 46, size at 24.
    for signature, name_at, size_at in ((b"PK\x03\x04", 30, 22), (b"PK\x01\x02", 46, 24)):
        pos = data.find(signature)
        while pos >= 0:
            if data[pos + name_at:pos + name_at + len(name)] == name:
                struct.pack_into("<I", data, pos + size_at, 1000)
            pos = data.find(signature, pos + 4)
    open(path, "wb").write(data)


CONTENT_HEAD = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content '
                'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
                'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
                'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
                'xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0">'
                '<office:body><office:spreadsheet><table:table table:name="s">')
CONTENT_TAIL = '</table:table></office:spreadsheet></office:body></office:document-content>'


def packed(path, content):
    """A package of mimetype and content.xml, the content deflated at level 9 (as dense as zlib makes it)."""
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet",
                   compress_type=zipfile.ZIP_STORED)
        z.writestr("content.xml", content, compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    info = zipfile.ZipFile(path).getinfo("content.xml")
    return info.file_size / info.compress_size


def dense():
    """One cell of 64 MiB of one letter: an honest header, deflated about 1000:1."""
    ratio = packed(out + "/dense.ods",
                   CONTENT_HEAD + '<table:table-row><table:table-cell office:value-type="string"><text:p>' +
                   "a" * (64 << 20) + "</text:p></table:table-cell></table:table-row>" + CONTENT_TAIL)
    assert ratio > 900, ratio


def rows():
    """100,000 identical rows as LibreOffice writes them, deflated at level 9: about 250:1, as dense as
    real workbooks get."""
    row = ('<table:table-row table:style-name="ro1"><table:table-cell office:value-type="string" '
           'calcext:value-type="string"><text:p>a</text:p></table:table-cell></table:table-row>')
    ratio = packed(out + "/rows.ods", CONTENT_HEAD + row * 100000 + CONTENT_TAIL)
    assert ratio > 200, ratio


for make in (spans, repeats, twins, zeros, dense, rows):
    make()
