#!/usr/bin/env python3
"""Hostile and large workbooks against zhangfang-sheet: CPU seconds and peak memory of each.

    bench/sheet-bombs.py BUILD_DIR [--keep DIR] [--only NAME]

Each workbook is generated (deflated as it is written, so nothing large is held), read by
BUILD_DIR/client/zhangfang-sheet under /usr/bin/time -v, and reported with the tool's exit
code and first line of messages. The goal for every one: refused or read within 5 s of CPU
and 200 MB of memory.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import zipfile

MB = 1 << 20
NS = ('xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
SHEET_START = '<?xml version="1.0" encoding="UTF-8"?><worksheet ' + NS + '><sheetData>'
SHEET_END = '</sheetData></worksheet>'
TITLE_ROW = '<row r="1"><c r="A1" t="inlineStr"><is><t>商品编号</t></is></c></row>'


def repeated(prefix, fill, total, suffix):
    """The pieces of a part: prefix, fill repeated to about total bytes, suffix."""
    def pieces():
        yield prefix.encode()
        block = (fill * max(1, MB // len(fill))).encode()
        done = 0
        while done < total:
            yield block
            done += len(block)
        yield suffix.encode()
    return pieces


def rows(count, row):
    """The pieces of a sheet whose rows are row(n) for n in 1..count, after the title row."""
    def pieces():
        yield (SHEET_START + TITLE_ROW).encode()
        chunk = []
        for n in range(2, count + 2):
            chunk.append(row(n))
            if len(chunk) == 2000:
                yield ''.join(chunk).encode()
                chunk = []
        yield (''.join(chunk) + SHEET_END).encode()
    return pieces


def write_xlsx(path, sheet, shared=None, styles=None):
    """A one-sheet package; sheet, shared and styles are piece generators or text."""
    rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships '
            'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Id="rId1" Type="{REL}worksheet" Target="worksheets/sheet1.xml"/>')
    if shared:
        rels += f'<Relationship Id="rId2" Type="{REL}sharedStrings" Target="sharedStrings.xml"/>'
    if styles:
        rels += f'<Relationship Id="rId3" Type="{REL}styles" Target="styles.xml"/>'
    rels += '</Relationships>'
    parts = [
        ('[Content_Types].xml', '<?xml version="1.0"?><Types '
         'xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="xml" ContentType="application/xml"/></Types>'),
        ('_rels/.rels', '<?xml version="1.0"?><Relationships '
         'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
         f'<Relationship Id="rId1" Type="{REL}officeDocument" Target="xl/workbook.xml"/></Relationships>'),
        ('xl/workbook.xml', f'<?xml version="1.0"?><workbook {NS}><sheets>'
         '<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>'),
        ('xl/_rels/workbook.xml.rels', rels),
    ]
    if styles:
        parts.append(('xl/styles.xml', styles))
    if shared:
        parts.append(('xl/sharedStrings.xml', shared))
    parts.append(('xl/worksheets/sheet1.xml', sheet))
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for name, content in parts:
            with z.open(name, 'w', force_zip64=False) as out:
                if callable(content):
                    for piece in content():
                        out.write(piece)
                else:
                    out.write(content.encode())


def number_row(columns):
    return lambda n: f'<row r="{n}">' + ''.join(f'<c><v>{n * 1000 + c}</v></c>' for c in range(columns)) + '</row>'


CASES = {
    # One XML comment of 1 GB in the sheet.
    'comment-1g': lambda p: write_xlsx(p, repeated(SHEET_START + '<!--', 'x' * 64, 1024 * MB, '-->' + SHEET_END)),
    # 1 GB of empty elements in a foreign namespace between the rows.
    'foreign-1g': lambda p: write_xlsx(p, repeated(SHEET_START.replace('<sheetData>', '<sheetData xmlns:q="urn:q">'),
                                                   '<q:e/>', 1024 * MB, SHEET_END)),
    # One cell written again and again up to 512 MB.
    'one-cell-512m': lambda p: write_xlsx(p, repeated(SHEET_START + '<row r="1">', '<c r="B2"><v>1</v></c>',
                                                      512 * MB, '</row>' + SHEET_END)),
    # 127 MB of empty shared-string items.
    'empty-strings-127m': lambda p: write_xlsx(
        p, SHEET_START + TITLE_ROW + SHEET_END,
        shared=repeated(f'<?xml version="1.0"?><sst {NS}>', '<si/>', 127 * MB, '</sst>')),
    # 127 MB of one-letter shared-string items.
    'letters-127m': lambda p: write_xlsx(
        p, SHEET_START + TITLE_ROW + SHEET_END,
        shared=repeated(f'<?xml version="1.0"?><sst {NS}>', '<si><t>a</t></si>', 127 * MB, '</sst>')),
    # 127 MB of cell formats.
    'formats-127m': lambda p: write_xlsx(
        p, SHEET_START + TITLE_ROW + SHEET_END,
        styles=repeated(f'<?xml version="1.0"?><styleSheet {NS}><cellXfs>', '<xf numFmtId="14" xfId="0"/>',
                        127 * MB, '</cellXfs></styleSheet>')),
    # 10,001 rows of 200 numbers.
    'grid-200': lambda p: write_xlsx(p, rows(10000, number_row(200))),
    # A template once formatted down 200,000 rows, with 3 rows of values.
    'formatted-200k': lambda p: write_xlsx(
        p, rows(200002, lambda n: (f'<row r="{n}"><c r="A{n}" t="inlineStr"><is><t>P{n}</t></is></c>'
                                   f'<c r="B{n}"><v>{n}</v></c></row>') if n <= 3 else
                (f'<row r="{n}" s="1" customFormat="1">'
                 + ''.join(f'<c r="{col}{n}" s="1"/>' for col in 'ABCDEFGHIJKLMN') + '</row>')),
        styles=f'<?xml version="1.0"?><styleSheet {NS}><cellXfs count="2"><xf numFmtId="0"/>'
               '<xf numFmtId="49"/></cellXfs></styleSheet>'),
    # The import's largest sheet: 10,000 rows of 14 columns.
    'import-10k': lambda p: write_xlsx(p, rows(10000, lambda n: (
        f'<row r="{n}"><c t="inlineStr"><is><t>B{n:06}</t></is></c><c t="inlineStr"><is><t>商品{n}</t></is></c>'
        + ''.join(f'<c><v>{n + c}</v></c>' for c in range(12)) + '</row>'))),
}


def measure(tool, path):
    run = subprocess.run(['/usr/bin/time', '-v', tool, path], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    err = run.stderr
    user = float(re.search(r'User time \(seconds\): ([\d.]+)', err).group(1))
    system = float(re.search(r'System time \(seconds\): ([\d.]+)', err).group(1))
    rss = int(re.search(r'Maximum resident set size \(kbytes\): (\d+)', err).group(1))
    message = next((line for line in err.splitlines() if line and not line.startswith('\t')
                    and not line.startswith('Command exited')), '')
    return user + system, rss / 1024, message


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('build')
    parser.add_argument('--keep', help='folder to keep (and reuse) the generated files in')
    parser.add_argument('--only', action='append', choices=sorted(CASES))
    args = parser.parse_args()
    tool = os.path.join(args.build, 'client', 'zhangfang-sheet')
    folder = args.keep or tempfile.mkdtemp(prefix='sheet-bombs-')
    os.makedirs(folder, exist_ok=True)
    failed = False
    print(f'{"file":<20} {"size":>8} {"cpu s":>7} {"peak MB":>8}  result')
    for name in args.only or CASES:
        path = os.path.join(folder, name + '.xlsx')
        if not os.path.exists(path):
            CASES[name](path)
        cpu, peak, message = measure(tool, path)
        over = cpu > 5 or peak > 200
        failed |= over
        print(f'{name:<20} {os.path.getsize(path) / MB:7.1f}M {cpu:7.2f} {peak:8.1f}  '
              f'{"OVER " if over else ""}{message or "read"}', flush=True)
        if not args.keep:
            os.remove(path)
    if not args.keep:
        os.rmdir(folder)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
