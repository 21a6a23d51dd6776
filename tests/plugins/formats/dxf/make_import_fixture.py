"""Writes the drawings that the import is checked with against OGR and ezdxf.

Usage: make_import_fixture.py FOLDER
geometry.dxf (R2013), geometry_crlf.dxf and the binary geometry_bin.dxf: every kind the import converts, kinds it leaves
out (ARC, SPLINE), and INSERTs of a block with base point (5, 5) scaled, turned, mirrored and
nested. texts_*.dxf: TEXT and MTEXT codes in R2000 (Windows-1251), R2007, R2013 and R2018;
texts.json: what ezdxf makes of them.
"""
import json
import math
import sys

import ezdxf

folder = sys.argv[1]

doc = ezdxf.new("R2013")
msp = doc.modelspace()
msp.add_point((1.5, 2.5, 3))
msp.add_line((0, 0, 0), (10, 5, 1))
msp.add_lwpolyline([(0, 0), (5, 0), (5, 5)])
msp.add_lwpolyline([(10, 0), (15, 0), (15, 5), (10, 5)], close=True)
msp.add_lwpolyline([(20, 0), (25, 0), (25, 5)], dxfattribs={"flags": 128})
msp.add_lwpolyline([(30, 0), (35, 0), (35, 5)], dxfattribs={"elevation": 10})
msp.add_polyline2d([(40, 0), (45, 0), (45, 5)])
msp.add_polyline3d([(50, 0, 1), (55, 0, 2), (55, 5, 3)])
msp.add_circle((60, 0), 5)
msp.add_ellipse((70, 0), major_axis=(8, 0), ratio=0.5)
msp.add_ellipse((80, 0), major_axis=(0, 8), ratio=0.5)
msp.add_ellipse((90, 0), major_axis=(8 * math.cos(math.radians(30)), 8 * math.sin(math.radians(30))), ratio=0.5)
msp.add_ellipse((100, 0), major_axis=(8, 0), ratio=0.5, start_param=0.3, end_param=2.0)
msp.add_arc((110, 0), 5, 0, 90)
msp.add_spline([(120, 0), (125, 5), (130, 0), (135, 5)])
block = doc.blocks.new("SYM", base_point=(5, 5))
block.add_line((5, 5), (7, 6))
block.add_lwpolyline([(5, 5), (6, 5), (6, 7)])
block.add_point((6, 6))
nest = doc.blocks.new("NEST", base_point=(0, 0))
nest.add_blockref("SYM", (1, 1), dxfattribs={"xscale": 2, "yscale": 2, "rotation": 45})
msp.add_blockref("SYM", (200, 0), dxfattribs={"xscale": 2, "yscale": 2, "zscale": 2})
msp.add_blockref("SYM", (210, 0), dxfattribs={"rotation": 30})
msp.add_blockref("SYM", (220, 0), dxfattribs={"xscale": -1, "yscale": 1})
msp.add_blockref("NEST", (230, 0), dxfattribs={"rotation": 30})
doc.saveas(f"{folder}/geometry.dxf")
with open(f"{folder}/geometry.dxf", "rb") as f:
    data = f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
with open(f"{folder}/geometry_crlf.dxf", "wb") as f:
    f.write(data)
doc.saveas(f"{folder}/geometry_bin.dxf", fmt="bin")

# The ellipses that are neither whole and axis-aligned: centre, axes and end points.
ellipses = []
for e in msp.query("ELLIPSE"):
    ellipses.append({
        "center": list(e.dxf.center), "major": list(e.dxf.major_axis), "ratio": e.dxf.ratio,
        "start": list(e.start_point), "end": list(e.end_point),
    })
with open(f"{folder}/ellipses.json", "w") as f:
    json.dump(ellipses, f)

texts = {}
mtext_long = "Длинный текст " * 43
for version in ("R2000", "R2007", "R2013", "R2018"):
    doc = ezdxf.new(version)
    doc.encoding = "cp1251"   # $DWGCODEPAGE ANSI_1251; R2007 on still write UTF-8
    msp = doc.modelspace()
    msp.add_text("%%uTitle 45%%d %%p5 %%c10 100%%%", dxfattribs={"insert": (1, 2), "height": 2.5})
    msp.add_mtext("{\\fArial|b1|i0|c204|p34;Жирный} \\C1;red\\P{\\H2.5x;big} \\LU\\l end",
                  dxfattribs={"insert": (0, 0), "char_height": 1})
    msp.add_mtext(mtext_long, dxfattribs={"insert": (0, 10), "char_height": 1})
    msp.add_mtext("down", dxfattribs={"insert": (0, 20), "char_height": 1, "text_direction": (0, 1, 0)})
    msp.add_mtext("turned", dxfattribs={"insert": (0, 30), "char_height": 1, "rotation": 90})
    block = doc.blocks.new("LBL", base_point=(0, 0))
    block.add_text("label", dxfattribs={"insert": (1, 1), "height": 1})
    ref = msp.add_blockref("LBL", (100, 0), dxfattribs={"xscale": 2, "yscale": 2, "rotation": 30})
    name = f"texts_{version}.dxf"
    if version == "R2000":
        doc.saveas(f"{folder}/{name}", encoding="cp1251")
    else:
        doc.saveas(f"{folder}/{name}")
    plain = [e.plain_text() for e in msp if e.dxftype() in ("TEXT", "MTEXT")]
    virtual = [list(v.dxf.insert) for v in ref.virtual_entities() if v.dxftype() == "TEXT"]
    texts[name] = {"plain": plain, "block_text": virtual}
with open(f"{folder}/texts.json", "w") as f:
    json.dump(texts, f, ensure_ascii=False)
