#!/usr/bin/python3
"""Macro files read and written independently of the program, with struct alone.

  macro_files.py decode FILE            prints the record's fields, one "key value" a line
  macro_files.py write-bad GOOD FOLDER  writes damaged variants of the good file into FOLDER
"""
import struct
import sys


def decode(path):
    data = open(path, "rb").read()
    total, = struct.unpack_from("<i", data, 0)
    name = data[4:36]
    count, = struct.unpack_from("<i", data, 36)
    print("size", len(data))
    print("total", total)
    print("name", name.hex())
    print("count", count)
    pos = 40
    for _ in range(count):
        start = pos
        flags, n = struct.unpack_from("<ii", data, pos)
        pos += 8
        caption = data[pos:pos + n]
        pos += n
        m, = struct.unpack_from("<i", data, pos)
        pos += 4
        key = data[pos:pos + m]
        pos += m
        k, = struct.unpack_from("<i", data, pos)
        pos += 4
        argument = data[pos:pos + k]
        pos += k
        print("item", flags, n, m, k, pos - start, caption.hex(), key.hex(), argument.hex())
    print("end", pos)


def write_bad(good, folder):
    data = bytearray(open(good, "rb").read())
    total, = struct.unpack_from("<i", data, 0)

    def put(name, variant):
        open(folder + "/" + name, "wb").write(bytes(variant))

    variant = bytearray(data)
    struct.pack_into("<i", variant, 36, -1)
    put("count-minus-one.mcr", variant)
    variant = bytearray(data)
    struct.pack_into("<i", variant, 0, 39)
    put("total-39.mcr", variant)
    variant = bytearray(data)
    struct.pack_into("<i", variant, 0, len(data) + 1)
    put("total-past-end.mcr", variant)
    # The first item's argument length: behind flags, the caption and the key.
    n, = struct.unpack_from("<i", data, 44)
    m, = struct.unpack_from("<i", data, 48 + n)
    struct.pack_into("<i", data, 52 + n + m, total)
    put("item-past-end.mcr", data)


if __name__ == "__main__":
    if sys.argv[1] == "decode":
        decode(sys.argv[2])
    elif sys.argv[1] == "write-bad":
        write_bad(sys.argv[2], sys.argv[3])
    else:
        sys.exit(2)
