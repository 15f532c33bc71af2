#!/usr/bin/env python3
"""Writes the character-set tests' expectations from Python's codecs: every two-byte GB2312 code
with the UCS-2 value the gbk (cp936) codec gives it, and codes of the wider GBK set, which the
firmware's cp936 does not carry."""
import sys

gb = []
for lead in range(0xA1, 0xF8):
    for trail in range(0xA1, 0xFF):
        code = bytes([lead, trail])
        try:
            code.decode('gb2312')
        except UnicodeDecodeError:
            continue
        uni = ord(code.decode('gbk'))
        assert chr(uni).encode('gbk') == code, hex(uni)
        gb.append(((lead << 8) | trail, uni))

gbk_only = []
for lead in list(range(0x81, 0xA1)) + [0xAA, 0xF8, 0xFE]:
    for trail in range(0x40, 0xFF):
        code = bytes([lead, trail])
        try:
            uni = ord(code.decode('gbk'))
        except UnicodeDecodeError:
            continue
        gbk_only.append(((lead << 8) | trail, uni))
        break

latin1 = [(b, ord(bytes([b]).decode('iso8859_1'))) for b in range(1, 256)]

with open(sys.argv[1], 'w') as f:
    for name, rows in (('kGb2312Codes', gb), ('kGbkOnlyCodes', gbk_only), ('kLatin1Codes', latin1)):
        f.write(f'constexpr CodecCase {name}[] = {{\n')
        for i in range(0, len(rows), 8):
            f.write('    ' + ' '.join(f'{{0x{c:04X}, 0x{u:04X}}},' for c, u in rows[i:i + 8]) + '\n')
        f.write('};\n')
