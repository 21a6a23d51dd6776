"""DXF fixtures written by ezdxf, for the reader's tests.

    /usr/bin/python3 make_fixtures.py <folder>

Per version (R12, R2000, R2007, R2010, R2013, R2018): "<v>.dxf" as ezdxf writes it (LF line
ends), "<v>.crlf.dxf" its CR LF twin and, from R2000 on, "<v>.bin.dxf" its binary twin. Each
holds every entity kind that ezdxf makes for the version, and a block holding some of them.

Encodings: "cyr_<v>.dxf" and "cyr_<v>.bin.dxf" (R2007 on, UTF-8; R2000 with ANSI_1251) hold the
TEXT "Привет" and a 600-character Cyrillic MTEXT on the layer "Улицы"; "latin_R2000.dxf" is an
R2000 drawing with ANSI_1252 and a TEXT "é".
"""
import os
import sys

import ezdxf

VERSIONS = ["R12", "R2000", "R2007", "R2010", "R2013", "R2018"]
BINARY_VERSIONS = VERSIONS[1:]


def add(msp, made, name, make):
    try:
        make()
        made.append(name)
    except ezdxf.DXFVersionError:
        pass  # the kind is not in this version


def drawing(version):
    doc = ezdxf.new(version, setup=True)
    msp = doc.modelspace()
    doc.layers.add("Walls", color=3)
    made = []
    a = lambda name, make: add(msp, made, name, make)
    a("POINT", lambda: msp.add_point((1.5, 2.25, 0.125), dxfattribs={"layer": "Walls", "angle": 12.5}))
    a("LINE", lambda: msp.add_line((0.1, 0.2, 0.3), (10.7, 20.9, 0.0), dxfattribs={"thickness": 2.7, "color": 1}))
    a("LINE", lambda: msp.add_line((1, 1), (2, 1), dxfattribs={"linetype": "DASHED"}))
    a("ARC", lambda: msp.add_arc((5, 5), 2.5, 10, 250))
    a("CIRCLE", lambda: msp.add_circle((10, 20, 0), 5))
    a("ELLIPSE", lambda: msp.add_ellipse((3, 4, 0), (6, 1, 0), 0.4, 0.1, 5.5))
    a("LWPOLYLINE", lambda: msp.add_lwpolyline(
        [(0, 0, 0.5, 0.5, 0.0), (1, 0, 0, 0, 0.3), (1, 1, 0, 0, 0), (0.25, 1.75, 0, 0, 0)], format="xyseb",
        dxfattribs={"elevation": 2.5, "closed": True}))
    a("POLYLINE", lambda: msp.add_polyline2d([(0, 0), (3, 0), (3, 3.5)]))
    a("POLYLINE", lambda: msp.add_polyline3d([(0, 0, 1), (3, 0, 2), (3, 3.5, 3)]))
    a("SPLINE", lambda: msp.add_spline([(0, 0, 0), (1, 2, 0), (3, 1, 0), (5, 3, 0)]))
    a("SPLINE", lambda: msp.add_open_spline([(0, 0, 0), (1, 2, 0), (3, 1, 0), (5, 3, 0), (6, 0, 1)], degree=3))

    def solid_hatch():
        h = msp.add_hatch(color=2)
        h.paths.add_polyline_path([(0, 0), (10, 0), (10, 10), (0, 10)], is_closed=True)
        edges = h.paths.add_edge_path()
        edges.add_line((20, 0), (30, 0))
        edges.add_arc((25, 0), 5, 0, 180)
    a("HATCH", solid_hatch)

    def gradient_hatch():
        if version == "R2000":
            raise ezdxf.DXFVersionError("gradients need R2004")
        h = msp.add_hatch()
        h.set_gradient((255, 0, 0), (0, 0, 255), rotation=30)
        h.paths.add_polyline_path([(0, 0), (5, 0), (5, 5)], is_closed=True)
    a("HATCH", gradient_hatch)
    # Lines after the gradient hatch must come out exact in binary files too.
    a("LINE", lambda: msp.add_line((0.1, 0.7, 1.3), (123456.789, -0.000123, 7.0)))
    a("TEXT", lambda: msp.add_text("Hello text", dxfattribs={
        "height": 2.5, "rotation": 30, "halign": 1, "valign": 2, "insert": (1, 2), "align_point": (3, 4)}))
    # Over 600 characters, with no blank where ezdxf cuts it into 250-character chunks.
    long_text = "".join("Word%03d-" % i for i in range(80))
    a("MTEXT", lambda: msp.add_mtext(long_text, dxfattribs={
        "insert": (5, 6, 0), "attachment_point": 5, "char_height": 1.25, "text_direction": (1, 1, 0)}))
    block = doc.blocks.new(name="BLK1")
    block.add_line((1, 1, 0), (2, 1, 0))
    block.add_circle((0, 0), 1)
    block.add_text("in block", dxfattribs={"height": 1})
    block.add_attdef("TAG1", (0, 0), dxfattribs={"height": 1, "prompt": "Enter"})

    def insert():
        ref = msp.add_blockref("BLK1", (100, 0, 0), dxfattribs={"xscale": 2, "yscale": 2, "rotation": 15})
        ref.add_attrib("TAG1", "value1", (100, 0))
        ref.add_attrib("TAG2", "value2", (100, 2))
    a("INSERT", insert)
    a("DIMENSION", lambda: msp.add_linear_dim(base=(3, 2), p1=(0, 0), p2=(3, 0)).render())
    a("DIMENSION", lambda: msp.add_radius_dim(center=(10, 20), radius=5, angle=45).render())
    a("DIMENSION", lambda: msp.add_diameter_dim(center=(10, 20), radius=5, angle=45).render())
    a("DIMENSION", lambda: msp.add_angular_dim_3p(base=(5, 5), center=(0, 0), p1=(3, 0), p2=(0, 3)).render())
    a("LEADER", lambda: msp.add_leader([(0, 0), (1, 1), (3, 1)]))
    a("SOLID", lambda: msp.add_solid([(0, 0), (1, 0), (0, 1), (1, 1)]))
    a("TRACE", lambda: msp.add_trace([(0, 0), (1, 0), (0, 1), (1, 1)]))
    a("3DFACE", lambda: msp.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 1), (0, 1, 1)]))
    a("XLINE", lambda: msp.add_xline((1, 1), (1, 0)))
    a("RAY", lambda: msp.add_ray((1, 1), (0, 1)))
    a("MLINE", lambda: msp.add_mline([(0, 0), (5, 0), (5, 5)]))

    def image():
        definition = doc.add_image_def("image.png", size_in_pixel=(640, 480))
        msp.add_image(definition, insert=(0, 0), size_in_units=(6.4, 4.8))
    a("IMAGE", image)
    a("WIPEOUT", lambda: msp.add_wipeout([(0, 0), (4, 0), (4, 3)]))
    a("TOLERANCE", lambda: msp.new_entity("TOLERANCE", dxfattribs={
        "dimstyle": "Standard", "insert": (1, 2, 0), "content": "{\\Fgdt;j}%%v0.1",
        "extrusion": (0, 0, 1), "x_axis_vector": (1, 0, 0)}))
    return doc


def cyrillic(version, encoding=None):
    doc = ezdxf.new(version)
    if encoding:
        doc.header["$DWGCODEPAGE"] = "ANSI_1251"
        doc.encoding = encoding
    doc.layers.add("Улицы")
    msp = doc.modelspace()
    msp.add_text("Привет", dxfattribs={"layer": "Улицы", "height": 2})
    # 600 Cyrillic letters without blanks, so no chunk starts with one.
    letters = "абвгдежзийклмнопрстуфхцчшщъыьэюяАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
    msp.add_mtext("".join(letters[i % len(letters)] for i in range(600)), dxfattribs={"layer": "Улицы"})
    return doc


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for version in VERSIONS:
        doc = drawing(version)
        path = os.path.join(folder, version + ".dxf")
        doc.saveas(path)
        with open(path, "rb") as f:
            data = f.read()
        with open(os.path.join(folder, version + ".crlf.dxf"), "wb") as f:
            f.write(data.replace(b"\n", b"\r\n"))
        if version in BINARY_VERSIONS:
            doc.saveas(os.path.join(folder, version + ".bin.dxf"), fmt="bin")
    for version in ["R2007", "R2010", "R2013", "R2018"]:
        doc = cyrillic(version)
        doc.saveas(os.path.join(folder, "cyr_" + version + ".dxf"))
        doc.saveas(os.path.join(folder, "cyr_" + version + ".bin.dxf"), fmt="bin")
    doc = cyrillic("R2000", "cp1251")
    doc.saveas(os.path.join(folder, "cyr_R2000.dxf"), encoding="cp1251")
    doc.saveas(os.path.join(folder, "cyr_R2000.bin.dxf"), fmt="bin")
    doc = ezdxf.new("R2000")
    doc.header["$DWGCODEPAGE"] = "ANSI_1252"
    doc.modelspace().add_text("é")
    doc.saveas(os.path.join(folder, "latin_R2000.dxf"), encoding="cp1252")


if __name__ == "__main__":
    main(sys.argv[1])
