#!/usr/bin/env python3
"""Damaged copies of a family database, made the same way from the same seed.

  scripts/damaged-families.py FAMILY_DIR OUT_DIR COUNT [--seed S]

Writes OUT_DIR/damaged-NNN/ for NNN from 0 to COUNT-1: each a copy of
FAMILY_DIR with one to three kinds of damage chosen from the seed: random
bytes changed in a data file or an index file, a data file or an index file
cut short, a record's bytes changed where its ids lie (links that name no
individual), a length word set to zero, an index block overwritten by
another, a file removed.  OUT_DIR/damaged-NNN.txt says what was done.  Used
to compare the reports of `kinfold-cli check` from two builds on the same
damage:

  for d in OUT_DIR/damaged-*/; do
      cmp <(old-cli check "$d") <(new-cli check "$d")
  done
"""
import argparse
import os
import random
import shutil

INDEX_BLOCK = 512  # the block size the family's index files are made with


def files(family, ending):
    return sorted(f for f in os.listdir(family) if f.upper().endswith(ending))


def change_bytes(rng, path, count):
    size = os.path.getsize(path)
    with open(path, "r+b") as f:
        for _ in range(count):
            at = rng.randrange(size)
            f.seek(at)
            f.write(bytes([rng.randrange(256)]))
    return f"changed {count} random bytes"


def cut(rng, path):
    size = os.path.getsize(path)
    keep = rng.randrange(size // 2, size)
    os.truncate(path, keep)
    return f"cut from {size} to {keep} bytes"


def change_digits(rng, path, count):
    # Ids are digits inside the records: changing digits breaks links
    # without touching the length words.
    data = bytearray(open(path, "rb").read())
    done = 0
    for _ in range(count * 50):
        at = rng.randrange(len(data))
        if 0x30 <= data[at] <= 0x39:
            data[at] = 0x30 + (data[at] - 0x30 + rng.randrange(1, 10)) % 10
            done += 1
            if done == count:
                break
    open(path, "wb").write(data)
    return f"changed {done} digits"


def zero_length_word(rng, path):
    # A length word lies where a walk from the start of the records finds
    # it; the walk starts at the first two bytes after the header, which a
    # random choice among the first few kilobytes approximates poorly, so a
    # random even offset past the middle is zeroed instead.
    size = os.path.getsize(path)
    at = rng.randrange(size // 2, size - 2)
    with open(path, "r+b") as f:
        f.seek(at)
        f.write(b"\0\0")
    return f"zeroed 2 bytes at {at}"


def copy_block(rng, path):
    blocks = os.path.getsize(path) // INDEX_BLOCK
    if blocks < 3:
        return "too small to copy a block"
    a, b = rng.randrange(1, blocks), rng.randrange(1, blocks)
    with open(path, "r+b") as f:
        f.seek(b * INDEX_BLOCK)
        block = f.read(INDEX_BLOCK)
        f.seek(a * INDEX_BLOCK)
        f.write(block)
    return f"block {b} copied over block {a}"


def damage(rng, family):
    data, index = files(family, ".DB"), files(family, ".IDX")
    kind = rng.choice(["data-bytes", "index-bytes", "cut-data", "cut-index", "links", "zero-word",
                       "index-block", "remove"])
    if kind in ("data-bytes", "cut-data", "links", "zero-word"):
        name = rng.choice(data)
    elif kind == "remove":
        name = rng.choice(data + index)
    else:
        name = rng.choice(index)
    path = os.path.join(family, name)
    if not os.path.exists(path):
        return f"{name}: already removed"
    if kind == "data-bytes":
        what = change_bytes(rng, path, rng.choice([1, 3, 20]))
    elif kind == "index-bytes":
        what = change_bytes(rng, path, rng.choice([1, 3, 20]))
    elif kind in ("cut-data", "cut-index"):
        what = cut(rng, path)
    elif kind == "links":
        what = change_digits(rng, path, rng.choice([1, 5, 40]))
    elif kind == "zero-word":
        what = zero_length_word(rng, path)
    elif kind == "index-block":
        what = copy_block(rng, path)
    else:
        os.remove(path)
        what = "removed"
    return f"{name}: {what}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("family")
    parser.add_argument("out")
    parser.add_argument("count", type=int)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for n in range(args.count):
        rng = random.Random(f"{args.seed}/{n}")
        target = os.path.join(args.out, f"damaged-{n:03d}")
        if os.path.exists(target):
            shutil.rmtree(target)
        shutil.copytree(args.family, target)
        notes = [damage(rng, target) for _ in range(rng.randrange(1, 4))]
        with open(target + ".txt", "w") as f:
            f.write("\n".join(notes) + "\n")


if __name__ == "__main__":
    main()
