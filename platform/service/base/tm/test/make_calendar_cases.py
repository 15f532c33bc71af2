#!/usr/bin/env python3
"""Writes the calendar tests' expectations from Python's datetime: every day from 2000-01-01 to
2127-12-31, at a second of the day that moves from day to day."""
import datetime
import sys

epoch = datetime.datetime(2000, 1, 1)
day = datetime.date(2000, 1, 1)
second = 0
lines = []
while day.year <= 2127:
    second = (second * 1103515245 + 12345) % 86400 if day.day != 1 else 0
    t = datetime.datetime(day.year, day.month, day.day) + datetime.timedelta(seconds=second)
    ft = int((t - epoch).total_seconds())
    sunday0 = (t.weekday() + 1) % 7
    lines.append(f'{{{ft}u, {t.year}, {t.month}, {t.day}, {t.hour}, {t.minute}, {t.second}, '
                 f'{sunday0}, {t.timetuple().tm_yday}}},')
    day += datetime.timedelta(days=1)
with open(sys.argv[1], 'w') as f:
    f.write('constexpr CalendarCase kDays[] = {\n' + '\n'.join(lines) + '\n};\n')
