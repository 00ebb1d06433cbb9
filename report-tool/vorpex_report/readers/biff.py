"""A reader of the BIFF2 worksheets that vorpex writes with -b: the cells,
each a text or a number at a (row, column) position. Every record is a
16-bit record number, a 16-bit data length and the data, little-endian."""

import struct

from .. import ReportError
from . import files

BOF_RECORD = 0x0009
EOF_RECORD = 0x000A
INTEGER_RECORD = 0x0002
NUMBER_RECORD = 0x0003
LABEL_RECORD = 0x0004
WORKSHEET_DOCUMENT = 0x0010

# Cell data: row (2), column (2), attributes (3), then the value.
CELL_VALUE_OFFSET = 7


def decode_cells(data, name="worksheet"):
    """{(row, column): str or float} from the bytes of a worksheet; a later
    cell at the same position replaces an earlier one."""
    if len(data) < 8 or struct.unpack_from("<HH", data, 0)[0] != BOF_RECORD:
        raise ReportError("%s: not a BIFF worksheet (no BOF record at its start)" % name)
    _, length, _, document = struct.unpack_from("<HHHH", data, 0)
    if length < 4 or document != WORKSHEET_DOCUMENT:
        raise ReportError("%s: not a BIFF worksheet (the BOF record names no worksheet)" % name)
    cells = {}
    at = 4 + length
    unpack_pair = struct.Struct("<HH").unpack_from  # a record's header, a cell's position
    while True:
        if at + 4 > len(data):
            raise ReportError("%s: truncated worksheet (no EOF record after byte %d)" % (name, at))
        number, length = unpack_pair(data, at)
        body = at + 4
        if body + length > len(data):
            raise ReportError("%s: truncated worksheet (record at byte %d runs past the end)"
                              % (name, at))
        if number == EOF_RECORD:
            return cells
        if number in (NUMBER_RECORD, INTEGER_RECORD, LABEL_RECORD):
            value_at = body + CELL_VALUE_OFFSET
            needed = {NUMBER_RECORD: 8, INTEGER_RECORD: 2, LABEL_RECORD: 1}[number]
            if length < CELL_VALUE_OFFSET + needed:
                raise ReportError("%s: damaged worksheet (short cell record at byte %d)"
                                  % (name, at))
            position = unpack_pair(data, body)
            if number == NUMBER_RECORD:
                cells[position] = struct.unpack_from("<d", data, value_at)[0]
            elif number == INTEGER_RECORD:
                cells[position] = float(struct.unpack_from("<H", data, value_at)[0])
            else:
                text_length = data[value_at]
                text = data[value_at + 1:value_at + 1 + text_length]
                if len(text) != text_length or text_length + 1 + CELL_VALUE_OFFSET > length:
                    raise ReportError("%s: damaged worksheet (label at byte %d is longer than "
                                      "its record)" % (name, at))
                cells[position] = text.decode("latin-1")
        elif number == BOF_RECORD:
            raise ReportError("%s: damaged worksheet (a second BOF record at byte %d)"
                              % (name, at))
        at = body + length


def read_cells(path):
    return decode_cells(files.read_input(path, files.WORKSHEET_BYTES), path)
