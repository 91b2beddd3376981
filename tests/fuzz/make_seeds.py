#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into tests/fuzz/corpus/<target>/ (files of its own names
only, so that crash inputs added there stay). Archives come from Python's zipfile and, when it is
installed, Info-ZIP's zip; the ZIP64 end record and the central ZIP64 extra field, which neither
writes for small archives, are made by hand."""
import gzip
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(target, name, data):
    folder = os.path.join(top, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


TEXT = b"line one\r\nline two\r\n" * 20


class Unseekable(io.RawIOBase):
    """A stream zipfile cannot seek back in, so it writes data descriptors."""

    def __init__(self):
        self.out = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.out += b
        return len(b)


def python_archives():
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w") as z:
        z.writestr(zipfile.ZipInfo("bin/"), b"")
        z.writestr("bin/app.exe", TEXT, compress_type=zipfile.ZIP_DEFLATED)
        z.writestr("readme.txt", b"hello", compress_type=zipfile.ZIP_STORED)
        link = zipfile.ZipInfo("link")
        link.create_system = 3
        link.external_attr = 0o120777 << 16
        z.writestr(link, b"bin/app.exe")
        ro = zipfile.ZipInfo("ro.txt")
        ro.external_attr = 0x01
        z.writestr(ro, b"read-only")
    put("zip", "python-deflate.zip", b.getvalue())

    u = Unseekable()
    with zipfile.ZipFile(u, "w", compression=zipfile.ZIP_DEFLATED) as z:
        z.writestr("a.txt", TEXT)
        z.writestr("b.txt", b"", compress_type=zipfile.ZIP_STORED)
        with z.open("c.bin", "w") as f:
            f.write(bytes(range(256)))
    put("zip", "python-descriptors.zip", bytes(u.out))

    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", compression=zipfile.ZIP_DEFLATED) as z:
        with z.open("big.txt", "w", force_zip64=True) as f:
            f.write(TEXT)
        with z.open("small.txt", "w", force_zip64=True) as f:
            f.write(b"x")
    put("zip", "python-zip64-local.zip", b.getvalue())

    b = io.BytesIO()
    with zipfile.ZipFile(b, "w") as z:
        z.comment = b"an archive comment"
    put("zip", "python-empty.zip", b.getvalue())


def infozip_archives():
    if shutil.which("zip") is None:
        print("make_seeds: no Info-ZIP zip; its seeds are left as they are", file=sys.stderr)
        return
    with tempfile.TemporaryDirectory() as d:
        os.makedirs(os.path.join(d, "tree", "sub"))
        with open(os.path.join(d, "tree", "sub", "a.txt"), "wb") as f:
            f.write(TEXT)
        with open(os.path.join(d, "tree", "b.bin"), "wb") as f:
            f.write(bytes(range(64)))
        for made in ["tree/sub/a.txt", "tree/b.bin", "tree/sub", "tree"]:
            os.utime(os.path.join(d, made), (315532800, 315532800))
        # Extended timestamps and Unix ids: local extra fields longer than the central ones.
        for name, options in [("infozip.zip", ["-r"]), ("infozip-descriptors.zip", ["-r", "-fd"])]:
            out = os.path.join(d, name)
            subprocess.run(["zip", "-q", *options, out, "tree"], cwd=d, check=True)
            with open(out, "rb") as f:
                put("zip", name, f.read())


def zip64_by_hand(name, entries, comment=b""):
    """ZIP64 throughout: the end record and its locator, and every central record's sizes and
    offset in the ZIP64 extra field (its 32-bit fields saturated)."""
    out = bytearray()
    central = bytearray()
    for entry_name, data, method in entries:
        stored = zlib.compress(data)[2:-4] if method == 8 else data
        crc = zlib.crc32(data)
        offset = len(out)
        local_extra = struct.pack("<HHQQ", 1, 16, len(data), len(stored))
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, method, 0, 0x21, crc, 0xFFFFFFFF, 0xFFFFFFFF,
                           len(entry_name), len(local_extra))
        out += entry_name + local_extra + stored
        extra = struct.pack("<HHQQQ", 1, 24, len(data), len(stored), offset)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 45, 0, method, 0, 0x21, crc,
                               0xFFFFFFFF, 0xFFFFFFFF, len(entry_name), len(extra), 0, 0, 0,
                               0o100644 << 16, 0xFFFFFFFF)
        central += entry_name + extra
    dir_offset = len(out)
    out += central
    end64 = len(out)
    out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, len(entries), len(entries), len(central),
                       dir_offset)
    out += struct.pack("<IIQI", 0x07064B50, 0, end64, 1)
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, len(comment))
    out += comment
    put("zip", name, bytes(out))


def hostile_archives():
    # Many central records on one local header: refused before anything is read.
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", compression=zipfile.ZIP_DEFLATED) as z:
        z.writestr("kernel", bytes(65536))
    data = bytearray(b.getvalue())
    end = data.rfind(b"PK\x05\x06")
    dir_offset, = struct.unpack_from("<I", data, end + 16)
    record = bytes(data[dir_offset:end])
    records = b"".join(record for _ in range(8))
    tail = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 8, 8, len(records), dir_offset, 0)
    put("zip", "hostile-shared-data.zip", bytes(data[:dir_offset]) + records + tail)


def other_seeds():
    put("manifest", "full.json",
        '{"Name": "Kerovandel", "Version": "4.0.2",\n'
        ' "ManifestUrl": "http://updates.example.com/update/prod/kerovandel/autoupdate_package.json",\n'
        ' "Packages": {"Win": {"Url": "http://updates.example.com/packages/kerovandel-4.0.2.zip"},\n'
        '              "Mac": {"Url": ""}}}\n')
    put("manifest", "cases-and-duplicates.json",
        '{"version": "1.0", "VERSION": "2.0", "Version": "3\\u00e9\\ud83d\\ude00", "packages": {"win": {"url": null}},'
        ' "Extra": [1, 2.5e3, true, false, null, {"a": []}]}')
    put("manifest", "null.json", "null")
    put("manifest", "wrong-type.json", '{"Version": 7}')

    put("gzip", "one-member.gz", b"\x10" + gzip.compress(TEXT, mtime=0))
    put("gzip", "two-members.gz", b"\x03" + gzip.compress(b"first ", mtime=0) + gzip.compress(b"second", mtime=0))
    header = struct.pack("<BBBBIBB", 0x1F, 0x8B, 8, 0x1E, 0, 0, 3) + struct.pack("<H", 4) + b"abcd" + b"name\0" + \
        b"comment\0"
    header += struct.pack("<H", zlib.crc32(header) & 0xFFFF)
    deflated = zlib.compressobj(6, zlib.DEFLATED, -15)
    body = deflated.compress(TEXT) + deflated.flush()
    put("gzip", "all-header-fields.gz", b"\x40" + header + body + struct.pack("<II", zlib.crc32(TEXT), len(TEXT)))
    put("gzip", "empty.gz", b"\x01")

    put("url", "relative.txt", "http://a/b/c/d;p?q\n../../g?y#s")
    put("url", "absolute.txt", "https://Example.COM:8443/x/y?z\nhttp://[::1]:8080/p/./q/../r")
    put("url", "network-path.txt", "http://host/a\n//other.example/b?c")
    put("url", "escapes.txt", "http://h/a b%zz\xc3\xa9?q r\n?only=query")

    put("proxy", "http.txt", "http://updates.example.com/x\nHTTP_PROXY=proxy.example:3128\nNO_PROXY=.internal, 10.0.0.0/8")
    put("proxy", "https.txt", "https://h.example/\nhttps_proxy=http://[fd00::1]:8080\nno_proxy=*.other,[::2]:443")
    put("proxy", "exempt.txt", "http://10.1.2.3:81/\nhttp_proxy=http://p:1\nno_proxy=10.0.0.0/8,h:81")
    put("proxy", "invalid.txt", "http://h/\nHTTP_PROXY=socks5://p:1080")

    put("path", "drive.txt", "C:\\App\\4.0.1\\..\nbin/app.exe")
    put("path", "network.txt", "\\\\host\\share\\x\\..\n..\\..\\y")
    put("path", "relative.txt", "a\\..\\..\\C:x\n\\??\\C:\\x")
    put("path", "bare-drive.txt", "C:\nC:x/./y//z")

    put("cmdline", "quoted.txt", "\"C:\\Program Files\\App\\updater.exe\" test \"a \\\"b\\\" c\"")
    put("cmdline", "backslashes.txt", "a\\\\\\\"b \"c\\\\\" \"\"\"\" x\tz")
    put("cmdline", "words.txt", "first\0second word\0\0tab\there\0\"quoted\"\0trailing\\\\")


python_archives()
infozip_archives()
zip64_by_hand("zip64-end-record.zip", [(b"stored.txt", b"stored data", 0), (b"deflated.txt", TEXT, 8)],
              comment=b"z")
hostile_archives()
other_seeds()
