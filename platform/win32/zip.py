#!/usr/bin/python3
"""Writes a ZIP of the named files of a folder, the same bytes wherever
and whenever it is made: the names in the order given, each with the
release's time (SOURCE_DATE_EPOCH) and fixed permissions.
    zip.py OUT.zip FOLDER NAME..."""
import os
import sys
import time
import zipfile


def main():
    out, folder, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    when = time.gmtime(max(int(os.environ.get("SOURCE_DATE_EPOCH", "315532800")), 315532800))
    with zipfile.ZipFile(out + ".new", "w") as archive:
        for name in names:
            entry = zipfile.ZipInfo(name, when[:6])
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 3
            entry.external_attr = 0o644 << 16
            with open(os.path.join(folder, name), "rb") as f:
                archive.writestr(entry, f.read(), compresslevel=9)
    os.replace(out + ".new", out)


main()
