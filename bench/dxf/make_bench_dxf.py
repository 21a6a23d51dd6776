"""The benchmark drawing, written by ezdxf: 200,000 LINE, 50,000 LWPOLYLINE of 20 vertices,
20,000 CIRCLE, 20,000 TEXT and 1,000 INSERT of a small block: about 77 MB as ASCII (R2018)
and 50 MB as its binary twin.

    /usr/bin/python3 make_bench_dxf.py <text.dxf> <binary.dxf>
"""
import math
import sys

import ezdxf


def main(text_path, binary_path):
    doc = ezdxf.new("R2018")
    msp = doc.modelspace()
    for name in ("Roads", "Buildings", "Labels"):
        doc.layers.add(name)
    block = doc.blocks.new("Tree")
    block.add_circle((0, 0), 1.5)
    block.add_line((-1, 0), (1, 0))
    block.add_line((0, -1), (0, 1))
    for i in range(200000):
        x, y = 400000.0 + (i % 1000) * 7.25, 6000000.0 + (i // 1000) * 3.125
        msp.add_line((x, y, 0.0), (x + 5.5 + i % 7 * 0.1, y + 2.25, 0.0), dxfattribs={"layer": "Roads"})
    for i in range(50000):
        cx, cy = 410000.0 + (i % 500) * 20.5, 6010000.0 + (i // 500) * 20.5
        points = [(cx + 8 * math.cos(2 * math.pi * k / 20), cy + 8 * math.sin(2 * math.pi * k / 20)) for k in range(20)]
        msp.add_lwpolyline(points, dxfattribs={"layer": "Buildings", "closed": i % 2 == 0})
    for i in range(20000):
        msp.add_circle((420000.0 + (i % 200) * 11.0, 6020000.0 + (i // 200) * 11.0), 2.5 + i % 5)
    for i in range(20000):
        msp.add_text("Label %d" % i, dxfattribs={
            "layer": "Labels", "height": 2.0, "insert": (430000.0 + (i % 200) * 9.0, 6030000.0 + (i // 200) * 4.0)})
    for i in range(1000):
        msp.add_blockref("Tree", (440000.0 + (i % 50) * 13.0, 6040000.0 + (i // 50) * 13.0))
    doc.saveas(text_path)
    doc.saveas(binary_path, fmt="bin")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
