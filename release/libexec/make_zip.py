"""Usage: make_zip.py ARCHIVE EPOCH DIRECTORY FILE...

Zips each FILE (a path below DIRECTORY, kept as the entry's name) in the
order given, with EPOCH as every entry's time, in UTC, and nothing that the
machine or the moment could change: no owner, no access or change time.
"""
import os
import sys
import time
import zipfile

archive, epoch, directory, files = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
# A zip's times start in 1980.
when = time.gmtime(max(epoch, 315532800))[:6]
with zipfile.ZipFile(archive, "w") as zipped:
    for name in files:
        path = os.path.join(directory, name)
        entry = zipfile.ZipInfo(name, when)
        entry.create_system = 3  # Unix, so that the mode below counts
        entry.external_attr = (0o100755 if os.access(path, os.X_OK) else 0o100644) << 16
        with open(path, "rb") as content:
            zipped.writestr(entry, content.read(), zipfile.ZIP_DEFLATED, 9)
