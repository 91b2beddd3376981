"""The large package's tree for the benchmarks: release-like files in 40 folders of 7 each.
Run as a program, it writes a package of nothing else: package_tree.py ZIP FILE_COUNT"""

import random
import sys
import zipfile


def write_tree(z, count):
    """Writes the tree of `count` files into the open zipfile `z`, the same every time."""
    rng = random.Random(1)
    # Release-like content: part incompressible, part text and code-like repetition.
    pool = bytearray(rng.randbytes(4 << 20))
    words = [b"Kerovandel", b"update", b"version", b"\x00\x00\x00\x00", b"section", b"{\n  return 0;\n}\n"]
    while len(pool) < (12 << 20):
        pool += b" ".join(rng.choice(words) for _ in range(64)) + b"\n"
    # A package lists each directory ahead of the files in it.
    for d in range(40):
        z.writestr(zipfile.ZipInfo(f"dir{d:02d}/"), b"")
        for s in range(7):
            z.writestr(zipfile.ZipInfo(f"dir{d:02d}/sub{s}/"), b"")
    for i in range(count):
        r = rng.random()
        size = rng.randint(200, 16 << 10) if r < 0.85 else rng.randint(64 << 10, 512 << 10) if r < 0.99 else rng.randint(1 << 20, 4 << 20)
        start = rng.randint(0, len(pool) - size)
        name = f"dir{i % 40:02d}/sub{i // 40 % 7}/file{i:05d}.bin"
        method = zipfile.ZIP_STORED if i % 10 == 0 else zipfile.ZIP_DEFLATED
        z.writestr(zipfile.ZipInfo(name), bytes(pool[start:start + size]), compress_type=method)


if __name__ == "__main__":
    with zipfile.ZipFile(sys.argv[1], "w") as out:
        write_tree(out, int(sys.argv[2]))
