"""The scan through pyodbc (Debian's python3-pyodbc), iterating the cursor.

    python3 scan_pyodbc.py CONNECTION-STRING QUERY

Prints the figures every side-by-side client prints (bench/side/checksum.h)."""
import sys
import zlib

import pyodbc


def main():
    connection = pyodbc.connect(sys.argv[1])
    cursor = connection.cursor()
    cursor.execute(sys.argv[2])
    rows = integers = quarters = 0
    crc = 0
    texts = []
    for id_, r, s, l, n in cursor:
        integers += id_ + 3 * (n or 0)
        quarters += int(r * 4)
        texts.append(s)
        texts.append(l)
        rows += 1
        if len(texts) >= 8192:
            crc = zlib.crc32("".join(texts).encode("ascii"), crc)
            texts.clear()
    crc = zlib.crc32("".join(texts).encode("ascii"), crc)
    connection.close()
    print(f"rows={rows} integers={integers % 2**64} quarters={quarters} crc={crc:08x}")


if __name__ == "__main__":
    main()
