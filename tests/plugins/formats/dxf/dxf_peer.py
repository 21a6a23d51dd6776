"""Checks the DXF reader's JSON dumps against ezdxf.

    /usr/bin/python3 dxf_peer.py <list file>

Each line of the list file is "<check>\t<dump.json>\t<file.dxf>\t<text|bin>":

- groups: the dump's header variables, classes, tables, blocks and entities against the same
  records built from the groups that ezdxf's own tag loaders read from the file
  (ascii_tags_loader with tag_compiler, or binary_tags_loader). Texts are compared as bytes,
  floats exactly, with the field widths of the text or binary reader applied.
- typed: the typed records in the dump against the entities that ezdxf.readfile builds, for
  a table of kinds and fields; texts are decoded with the encoding the dump names.

Prints every difference found (at most a few per file) and exits with 1 when there is any.
"""
import json
import sys

import ezdxf
from ezdxf.lldxf.tagger import ascii_tags_loader, binary_tags_loader, tag_compiler
from ezdxf.lldxf.types import DXFBinaryTag, DXFVertex
from ezdxf.tools.codepage import toencoding

# ---------------------------------------------------------------------------------------------
# Groups, from ezdxf's tag loaders, as (code, type letter, value); texts as Latin-1 strings of
# their bytes.

TEXT_WIDTHS = dict(
    variableName=255, className=255, appName=255,
    tableName=255, tableHandle=15, tableXdictName=17, tableXdictHandle=15, tableOwner=15, tableSubclass=15,
    entryKind=19, entryHandle=15, entryOwner=15, entrySubclass=21,
    blockHandle=15, blockOwner=15, blockEntitySubclass=255, blockLayer=255, blockSubclass=14, blockName=256,
    blockName2=255, blockPath=255, blockDescription=30000, endHandle=15, endEntitySubclass=255, endLayer=31,
    endSubclass=13, entityName=24, entityHandle=15, entityOwner=17, entitySubclass=255, entityLayer=255,
    entityLinetype=255, entityMaterial=15, entityColourName=255)
BINARY_WIDTHS = dict(TEXT_WIDTHS, tableHandle=7, tableXdictHandle=3, tableOwner=9, entryKind=14, entryHandle=8,
                     entryOwner=9, blockHandle=7, blockOwner=9, blockEntitySubclass=11,
                     blockDescription=1 << 62, endHandle=7, endEntitySubclass=11, endLayer=7, entityHandle=7,
                     entityOwner=9, entitySubclass=11, entityMaterial=3)

# The block's keys and their widths for the heads of BLOCK and ENDBLK, which read alike.
BLOCK_HEAD = dict(handle=("handle", "blockHandle"), entitySubclass=("entitySubclass", "blockEntitySubclass"),
                  subclass=("blockSubclass", "blockSubclass"), layer=("layer", "blockLayer"),
                  paperSpace=("paperSpace", None))
END_HEAD = dict(handle=("endHandle", "endHandle"), entitySubclass=("endEntitySubclass", "endEntitySubclass"),
                subclass=("endSubclass", "endSubclass"), layer=("endLayer", "endLayer"),
                paperSpace=("endPaperSpace", None))
BLOCK_HEAD_CODES = (5, 330, 100, 67, 8)

KINDS = ["3DFACE", "3DSOLID", "ACAD_PROXY_ENTITY", "ARC", "ATTDEF", "ATTRIB", "BODY", "CIRCLE", "DIMENSION",
         "ELLIPSE", "HATCH", "HELIX", "IMAGE", "INSERT", "LEADER", "LIGHT", "LINE", "LWPOLYLINE", "MLINE", "MTEXT",
         "OLEFRAME", "OLE2FRAME", "POINT", "POLYLINE", "RAY", "REGION", "SECTION", "SEQEND", "SHAPE", "SOLID",
         "SPLINE", "SUN", "SURFACE", "TABLE", "TEXT", "TOLERANCE", "TRACE", "UNDERLAY", "VERTEX", "VIEWPORT",
         "WIPEOUT", "XLINE"]
TABLE_KINDS = {"APPID", "BLOCK_RECORD", "DIMSTYLE", "LAYER", "LTYPE", "STYLE", "UCS", "VIEW", "VPORT"}


def typed(code, value, text_file):
    if isinstance(value, float):
        return (code, "r", value)
    if isinstance(value, int):
        return (code, "i", value)
    if text_file and code != 0:
        value = value.lstrip(" ")  # text lines lose their leading blanks
    return (code, "t", value)


def text_groups(path):
    with open(path, encoding="latin-1") as f:
        for tag in tag_compiler(ascii_tags_loader(f, skip_comments=False)):
            if isinstance(tag, DXFVertex):
                for i, v in enumerate(tag.value):
                    yield (tag.code + 10 * i, "r", float(v))
            elif isinstance(tag, DXFBinaryTag):
                yield (tag.code, "t", tag.value.hex().upper())
            else:
                yield typed(tag.code, tag.value, True)


def binary_encoding(data):
    """The encoding binary_tags_loader decodes the texts with (its own scan, repeated)."""
    version, encoding = "AC1009", "cp1252"
    i = data.find(b"$ACADVER", 22, 1024)
    if i >= 0:
        start = i + 10
        if data[start] != 65:
            start += 1
        version = data[start:start + 6].decode()
    if version >= "AC1021":
        return "utf8"
    i = data.find(b"$DWGCODEPAGE", 22, 1024)
    if i >= 0:
        start = i + 14
        if data[start] != 65:
            start += 1
        end = start + 5
        while data[end] != 0:
            end += 1
        encoding = toencoding(data[start:end].decode())
    return encoding


def binary_groups(path):
    with open(path, "rb") as f:
        data = f.read()
    encoding = binary_encoding(data)
    for tag in binary_tags_loader(data):
        if isinstance(tag, DXFBinaryTag):
            yield (tag.code, "t", tag.value.hex().upper())
        elif isinstance(tag.value, str):
            raw = tag.value.encode(encoding, errors="surrogateescape").decode("latin-1")
            yield typed(tag.code, raw, False)
        else:
            yield typed(tag.code, tag.value, False)


# ---------------------------------------------------------------------------------------------
# The records, built from the groups by the reader's rules.

class Groups:
    def __init__(self, groups):
        self.items = list(groups)
        self.i = 0

    def next(self):
        if self.i >= len(self.items):
            return None
        self.i += 1
        return self.items[self.i - 1]

    def back(self):
        self.i -= 1


def version_of(text):
    text = text.rstrip(" \t")
    known = {1006, 1009, 1012, 1014, 1015, 1018, 1021, 1024, 1027, 1032}
    if len(text) == 6 and text.startswith("AC") and text[2:].isdigit() and int(text[2:]) in known:
        return int(text[2:])
    return 0


def encoding_of(version, page):
    if version >= 1021:
        return "UTF-8"
    pages = {874, 932, 936, 949, 950} | set(range(1250, 1259))
    if len(page) > 5 and page[:5].upper() == "ANSI_" and page[5:].isdigit() and int(page[5:]) in pages:
        return "CP" + page[5:]
    return "CP1251"


class Builder:
    def __init__(self, groups, widths, binary):
        self.g = Groups(groups)
        self.w = widths
        self.binary = binary
        self.utf8 = False
        self.version = 0
        self.page = ""
        self.doc = dict(header=[], classes=[], tables=[], blocks=[], entities=[])

    def cut(self, value, width):
        b = value.encode("latin-1")
        if len(b) <= width:
            return value
        c = width
        if self.utf8:
            while c > 0 and (b[c] & 0xC0) == 0x80:
                c -= 1
        return b[:c].decode("latin-1")

    def field(self, group, width):
        return self.cut(group[2], self.w[width]) if group[1] == "t" else ""

    def ends_section(self, g):
        if g[0] != 0:
            return False
        if g[2] == "ENDSEC":
            return True
        if g[2] == "EOF":
            self.g.back()
            return True
        return False

    def skip_section(self):
        while True:
            g = self.g.next()
            if g is None:
                return False
            if self.ends_section(g):
                return True

    def run(self):
        while True:
            g = self.g.next()
            if g is None:
                return 0
            if g[0] == 0 and g[2] == "EOF":
                return 1
            if not (g[0] == 0 and g[2] == "SECTION"):
                if self.binary:
                    return 0
                continue
            g = self.g.next()
            if g is None:
                return 0
            name = g[2] if g[0] == 2 else None
            if name == "HEADER":
                ok = self.header()
            elif name == "CLASSES":
                ok = self.classes()
            elif name == "TABLES":
                ok = self.tables()
            elif name == "BLOCKS":
                ok = self.blocks()
            elif name == "ENTITIES":
                return 1 if self.entities() else 0
            else:
                if self.binary:
                    return 0
                if g[0] != 2:
                    self.g.back()
                ok = self.skip_section()
            if not ok:
                return 0

    def note(self, var):
        if not var["groups"] or var["groups"][0][1] != "t":
            return
        if var["name"] == "$ACADVER":
            self.version = version_of(var["groups"][0][2])
        elif var["name"] == "$DWGCODEPAGE":
            self.page = var["groups"][0][2]
        self.utf8 = encoding_of(self.version, self.page) == "UTF-8"

    def header(self):
        self.doc["header"] = []
        current = None
        while True:
            g = self.g.next()
            if g is None:
                return False
            if g[0] in (0, 9) and current is not None:
                self.note(current)
                current = None
            if g[0] == 0:
                if self.ends_section(g):
                    return True
                continue
            if g[0] == 9:
                current = dict(name=self.field(g, "variableName"), groups=[])
                self.doc["header"].append(current)
            elif current is not None:
                current["groups"].append(list(g))

    # None where a section of `record` records goes on at g with the next record; else the
    # section's result: it ends there, or goes on with anything else, which is passed over.
    def at_record(self, g, record):
        if g[0] == 0 and g[2] == record:
            return None
        return True if self.ends_section(g) else self.skip_section()

    # The first group of a section of `record` records, with at_record's answer.
    def open_section(self, record):
        g = self.g.next()
        return g, (False if g is None else self.at_record(g, record))

    def classes(self):
        self.doc["classes"] = []
        g, end = self.open_section("CLASS")
        if end is not None:
            return end
        while True:
            c = dict(record="", **{"class": ""}, app="", flags=0, wasProxy=0, isEntity=0)
            first = True
            while True:
                g = self.g.next()
                if g is None:
                    return False
                if g[0] == 0:
                    break
                if first and g[0] != 1:
                    self.doc["classes"] = []
                    return self.skip_section()
                first = False
                if g[0] == 1:
                    c["record"] = self.field(g, "className")
                elif g[0] == 2:
                    c["class"] = self.field(g, "className")
                elif g[0] == 3:
                    c["app"] = self.field(g, "className")
                elif g[0] in (90, 91):
                    c["flags"] = g[2]
                elif g[0] == 280:
                    c["wasProxy"] = g[2] & 0xFF
                elif g[0] == 281:
                    c["isEntity"] = g[2] & 0xFF
            self.doc["classes"].append(c)
            end = self.at_record(g, "CLASS")
            if end is not None:
                return end

    def skip_to_zero(self):
        while True:
            g = self.g.next()
            if g is None:
                return False
            if g[0] == 0:
                self.g.back()
                return True

    def bracket(self, opening, keep_closing):
        app = dict(name=self.field(opening, "appName"), groups=[])
        while True:
            g = self.g.next()
            if g is None:
                return None
            if g[0] == 0:
                self.g.back()
                return app
            if g[0] == 102:
                if g[2].startswith("{"):
                    self.g.back()
                elif keep_closing:
                    app["groups"].append(list(g))
                return app
            app["groups"].append(list(g))

    @staticmethod
    def opening(g):
        return g[0] == 102 and g[2].startswith("{")

    def tables(self):
        self.doc["tables"] = [dict(name="", handle="", xdictName="", xdictHandle="", owner="", subclass="",
                                   maxEntries=0, entries=[]) for _ in range(9)]
        self.doc["hasTables"] = 1
        g, end = self.open_section("TABLE")
        if end is not None:
            return end
        index = 0
        while True:
            t = self.doc["tables"][index] if index < 9 else dict(entries=[])
            index += 1
            seen = False
            while True:
                g = self.g.next()
                if g is None:
                    return False
                if g[0] == 0:
                    break
                if g[0] == 2:
                    t["name"] = self.field(g, "tableName")
                elif g[0] == 5:
                    t["handle"] = self.field(g, "tableHandle")
                elif g[0] == 102:
                    if self.opening(g):
                        t["xdictName"] = self.field(g, "tableXdictName")
                elif g[0] == 360:
                    t["xdictHandle"] = self.field(g, "tableXdictHandle")
                elif g[0] == 330:
                    t["owner"] = self.field(g, "tableOwner")
                elif g[0] == 100:
                    if not seen:
                        t["subclass"] = self.field(g, "tableSubclass")
                    seen = True
                elif g[0] == 70:
                    t["maxEntries"] = g[2]
            while True:
                if self.ends_section(g):
                    return True
                if g[2] == "ENDTAB":
                    break
                if not self.entry(g[2], t):
                    return False
                g = self.g.next()
                if g is None:
                    return False
            g, end = self.open_section("TABLE")
            if end is not None:
                return end

    def entry(self, kind, table):
        if kind not in TABLE_KINDS:
            return self.skip_to_zero()
        e = dict(kind=self.cut(kind, self.w["entryKind"]), handle="", app=dict(name="", groups=[]), owner="",
                 subclass="", groups=[])
        head, seen = True, False
        while True:
            g = self.g.next()
            if g is None:
                return False
            if g[0] == 0:
                self.g.back()
                break
            if head:
                if g[0] in (5, 105):
                    e["handle"] = self.field(g, "entryHandle")
                    continue
                if g[0] == 102:
                    if self.opening(g):
                        app = self.bracket(g, True)
                        if app is None:
                            return False
                        e["app"] = app
                    continue
                if g[0] == 330:
                    e["owner"] = self.field(g, "entryOwner")
                    continue
                if g[0] == 100 and not seen:
                    e["subclass"] = self.field(g, "entrySubclass")
                    seen = True
                    continue
                head = False
            e["groups"].append(list(g))
        table["entries"].append(e)
        return True

    def blocks(self):
        self.doc["blocks"] = []
        g, end = self.open_section("BLOCK")
        if end is not None:
            return end
        while True:
            b = dict(handle="", app=dict(name="", groups=[]), owner="", entitySubclass="", paperSpace=0, layer="",
                     blockSubclass="", name="", flags=0, base=[0.0, 0.0, 0.0], name2="", xrefPath="",
                     description="", entities=[], endHandle="", endEntitySubclass="", endPaperSpace=0, endLayer="",
                     endSubclass="")
            markers, last = 0, 0
            while True:
                g = self.g.next()
                if g is None:
                    return False
                if g[0] == 0:
                    break
                c = g[0]
                if c == 102:
                    if self.opening(g):
                        app = self.bracket(g, False)
                        if app is None:
                            return False
                        b["app"] = app
                elif c in BLOCK_HEAD_CODES:
                    markers = self.block_head(g, b, BLOCK_HEAD, markers)
                elif c == 2:
                    b["name"] = self.field(g, "blockName")
                elif c == 70:
                    b["flags"] = g[2]
                elif c in (10, 20, 30):
                    b["base"][c // 10 - 1] = g[2]
                elif c == 3:
                    b["name2"] = self.field(g, "blockName2")
                elif c == 1 and last == 3:
                    b["xrefPath"] = self.field(g, "blockPath")
                elif c == 4:
                    b["description"] = self.field(g, "blockDescription")
                last = c
            ended = False
            while not (g[0] == 0 and g[2] == "ENDBLK"):
                if self.ends_section(g):
                    ended = True
                    break
                name = self.cut(g[2], self.w["entityName"])
                if name in KINDS:
                    e = self.entity(g[2])
                    if e is None:
                        return False
                else:
                    e = dict(name=name, handle="", owner="", app=dict(name="", groups=[]), subclass="",
                             paperSpace=0, layoutName="", layer="", linetype="", material="", colour=0,
                             lineweight=0, linetypeScale=0.0, visibility=0, proxySize=0, proxyData="", trueColour=0,
                             colourName="", transparency=0, shadowMode=0, synthetic=0, groups=[])
                    if not self.skip_to_zero():
                        return False
                b["entities"].append(e)
                g = self.g.next()
                if g is None:
                    return False
            if ended:
                self.doc["blocks"].append(b)
                return True
            markers = 0
            while True:
                g = self.g.next()
                if g is None:
                    return False
                if g[0] == 0:
                    break
                markers = self.block_head(g, b, END_HEAD, markers)
            self.doc["blocks"].append(b)
            if self.ends_section(g):
                return True

    # A group of a BLOCK's or an ENDBLK's head into the block's keys that `head` names, with their
    # widths; the 330 goes to the block's owner. Answers the count of 100s so far.
    def block_head(self, g, b, head, markers):
        def put(role):
            key, width = head[role]
            b[key] = g[2] if width is None else self.field(g, width)

        c = g[0]
        if c == 5:
            put("handle")
        elif c == 330:
            b["owner"] = self.field(g, "blockOwner")
        elif c == 100:
            if markers < 2:
                put(("entitySubclass", "subclass")[markers])
            markers += 1
        elif c == 67:
            put("paperSpace")
        elif c == 8:
            put("layer")
        return markers

    def entity(self, name):
        e = dict(name=self.cut(name, self.w["entityName"]), handle="", owner="", app=dict(name="", groups=[]),
                 subclass="", paperSpace=0, layoutName="", layer="", linetype="", material="", colour=0, lineweight=0,
                 linetypeScale=0.0, visibility=0, proxySize=0, proxyData="", trueColour=0, colourName="",
                 transparency=0, shadowMode=0, synthetic=1, groups=[])
        proxy = None
        seen = False
        # The common fields: last occurrence, with the field's width.
        common = {5: ("handle", "entityHandle"), 6: ("linetype", "entityLinetype"), 8: ("layer", "entityLayer"),
                  330: ("owner", "entityOwner"), 347: ("material", "entityMaterial"),
                  430: ("colourName", "entityColourName")}
        numbers = {48: "linetypeScale", 60: "visibility", 62: "colour", 67: "paperSpace", 92: "proxySize",
                   284: "shadowMode", 370: "lineweight", 420: "trueColour", 440: "transparency"}
        while True:
            g = self.g.next()
            if g is None:
                return None
            c = g[0]
            if c == 0:
                self.g.back()
                if proxy is not None:
                    e["proxyData"] = proxy
                return e
            if c in common:
                key, width = common[c]
                e[key] = self.field(g, width)
            elif c in numbers:
                e[numbers[c]] = g[2]
            elif c == 102:
                if self.opening(g):
                    app = self.bracket(g, False)
                    if app is None:
                        return None
                    e["app"] = app
            elif c == 310:
                proxy = (proxy or "") + g[2]
            elif c == 390:
                pass
            elif c == 410:
                e["layoutName"] = g[2]
            elif c == 100 and not seen:
                e["subclass"] = self.field(g, "entitySubclass")
                seen = True
            else:
                e["groups"].append(list(g))

    def entities(self):
        self.doc["entities"] = []
        g = self.g.next()
        if g is None:
            return False
        while g[0] != 0:
            g = self.g.next()
            if g is None:
                return False
        while True:
            if self.ends_section(g):
                return True
            e = self.entity(g[2])
            if e is None:
                return False
            self.doc["entities"].append(e)
            g = self.g.next()
            if g is None:
                return False


# ---------------------------------------------------------------------------------------------
# Comparison

class Differences:
    def __init__(self, name):
        self.name = name
        self.items = []

    def add(self, where, ours, theirs):
        self.items.append(f"{self.name}: {where}: ours {ours!r} != ezdxf {theirs!r}")


def same(a, b):
    """Equal, floats exactly, ints and floats by type."""
    if isinstance(a, bool) or isinstance(b, bool):
        return a == b
    if isinstance(a, float) != isinstance(b, float):
        return False
    if isinstance(a, (list, tuple)) and isinstance(b, (list, tuple)):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def compare(ours, theirs, where, diffs, limit=20):
    if len(diffs.items) >= limit:
        return
    if isinstance(theirs, dict):
        for key, value in theirs.items():
            if key not in ours:
                diffs.add(where + "." + key, "<missing>", value)
            else:
                compare(ours[key], value, where + "." + key, diffs, limit)
    elif isinstance(theirs, list) and theirs and isinstance(theirs[0], (dict, list)):
        if len(ours) != len(theirs):
            diffs.add(where + " length", len(ours), len(theirs))
        for i, (a, b) in enumerate(zip(ours, theirs)):
            compare(a, b, f"{where}[{i}]", diffs, limit)
    elif not same(ours, theirs):
        diffs.add(where, ours, theirs)


def check_groups(ours, path, form, diffs):
    binary = form == "bin"
    groups = binary_groups(path) if binary else text_groups(path)
    builder = Builder(groups, BINARY_WIDTHS if binary else TEXT_WIDTHS, binary)
    result = builder.run()
    expected = builder.doc
    expected["result"] = result
    version = 0
    page = ""
    for var in expected["header"]:
        if var["name"] == "$ACADVER" and var["groups"]:
            version = version_of(var["groups"][0][2])
        if var["name"] == "$DWGCODEPAGE" and var["groups"]:
            page = var["groups"][0][2]
    expected["version"] = version
    expected["encoding"] = encoding_of(version, page)
    expected.setdefault("hasTables", 0)
    # The typed records are the other check's.
    for e in ours["entities"] + [e for b in ours["blocks"] for e in b["entities"]]:
        e.pop("record", None)
    compare(ours, expected, "", diffs)


# Typed records: per kind, (our field, ezdxf attribute, our default where the file has none).
TYPED = {
    "LINE": [("start", "start", None), ("end", "end", None), ("thickness", "thickness", 1.0)],
    "CIRCLE": [("center", "center", None), ("radius", "radius", None), ("thickness", "thickness", 1.0)],
    "ELLIPSE": [("center", "center", None), ("major_axis", "major_axis", None), ("ratio", "ratio", None),
                ("start_param", "start_param", 0.0), ("end_param", "end_param", 0.0)],
    "LWPOLYLINE": [("elevation", "elevation", 0.0), ("flags", "flags", 0), ("thickness", "thickness", 1.0)],
    "POLYLINE": [("flags", "flags", 0)],
    "VERTEX": [("location", "location", None)],
    "TEXT": [("insert", "insert", None), ("height", "height", 0.0), ("rotation", "rotation", 0.0),
             ("halign", "halign", 0), ("valign", "valign", 0), ("thickness", "thickness", 1.0)],
    "MTEXT": [("insert", "insert", None), ("attachment_point", "attachment_point", 1),
              ("text_direction", "text_direction", [0.0, 0.0, 0.0]), ("rotation", "rotation", 0.0)],
    "INSERT": [("insert", "insert", None), ("xscale", "xscale", 1.0), ("yscale", "yscale", 1.0),
               ("zscale", "zscale", 1.0), ("rotation", "rotation", 0.0)],
    "HATCH": [("elevation", "elevation", [0.0, 0.0, 0.0])],
    "DIMENSION": [("defpoint", "defpoint", None), ("text_midpoint", "text_midpoint", None)],
}

# ezdxf's dimension type (the low bits of 70) to the subtype the later 100 selects.
DIMENSION_SUBTYPES = {0: 1, 1: 1, 2: 0, 3: 3, 4: 2, 5: 4, 6: 5}


def value(v):
    if hasattr(v, "x") and hasattr(v, "z"):
        return [float(v.x), float(v.y), float(v.z)]
    return v


def check_typed(ours, path, diffs):
    doc = ezdxf.readfile(path)
    encoding = ours["encoding"]
    by_handle = {}
    for e in doc.entitydb.values():
        if e.dxf.hasattr("handle"):
            by_handle[e.dxf.handle] = e

    def decode(s):
        return s.encode("latin-1").decode(encoding)

    def entities():
        yield from ours["entities"]
        for b in ours["blocks"]:
            yield from b["entities"]

    seen = set()
    for mine in entities():
        record = mine.get("record")
        theirs = by_handle.get(decode(mine["handle"]))
        if record is None or theirs is None:
            continue
        kind = theirs.dxftype()
        where = f"{kind} {mine['handle']}"
        if record["kind"] != KINDS.index(kind):
            diffs.add(where + " kind", record["kind"], KINDS.index(kind))
            continue
        if decode(mine["layer"]) != theirs.dxf.layer:
            diffs.add(where + " layer", decode(mine["layer"]), theirs.dxf.layer)
        seen.add(kind)
        for field, attribute, default in TYPED.get(kind, []):
            expected = value(theirs.dxf.get(attribute)) if theirs.dxf.hasattr(attribute) else default
            if expected is None:
                diffs.add(where + " " + attribute, "<file has none>", None)
            elif not same(record[field], expected):
                diffs.add(where + " " + field, record[field], expected)
        if kind == "LWPOLYLINE":
            points = [[float(x), float(y), 0.0] for x, y in theirs.get_points("xy")]
            if not same(record["points"], points) or record["count"] != len(points):
                diffs.add(where + " points", record["points"], points)
        elif kind == "TEXT":
            if decode(record["text"]) != theirs.dxf.text:
                diffs.add(where + " text", decode(record["text"]), theirs.dxf.text)
        elif kind == "MTEXT":
            if decode(record["text"]) != theirs.text:
                diffs.add(where + " text", decode(record["text"]), theirs.text)
        elif kind == "INSERT":
            if decode(record["name"]) != theirs.dxf.name:
                diffs.add(where + " name", decode(record["name"]), theirs.dxf.name)
        elif kind == "SPLINE":
            knots = [float(k) for k in theirs.knots]
            controls = [value(p) for p in theirs.control_points]
            fits = [value(p) for p in theirs.fit_points]
            weights = list(theirs.weights)
            for field, expected in (("knots", knots), ("control_points", controls), ("fit_points", fits),
                                    ("weight", float(weights[-1]) if weights else 0.0)):
                if not same(record[field], expected):
                    diffs.add(where + " " + field, record[field], expected)
            if (record["knot_count"], record["control_count"], record["fit_count"]) != (
                    len(knots), len(controls), len(fits)):
                diffs.add(where + " counts", record["knot_count"], len(knots))
        elif kind == "HATCH":
            if record["path_count"] != len(theirs.paths) or record["paths"] != len(theirs.paths):
                diffs.add(where + " paths", record["path_count"], len(theirs.paths))
            gradient = theirs.gradient
            expected = [0, 0, 0, 0]
            if gradient is not None:
                expected = [gradient.kind, 0, gradient.one_color, gradient.number_of_colors]
            mine_gradient = [record["g450"], record["g451"], record["g452"], record["g453"]]
            if mine_gradient != expected:
                diffs.add(where + " gradient", mine_gradient, expected)
        elif kind == "DIMENSION":
            # The subtype comes from the later subclass markers, which R12 files do not have.
            markers = [g for g in mine["groups"] if g[0] == 100]
            subtype = DIMENSION_SUBTYPES.get(theirs.dimtype & 7, 0) if markers else 0
            if record["subtype"] != subtype:
                diffs.add(where + " subtype", record["subtype"], subtype)
            zero = [0.0, 0.0, 0.0]
            d2 = value(theirs.dxf.get("defpoint2", None)) or zero
            d3 = value(theirs.dxf.get("defpoint3", None)) or zero
            d4 = value(theirs.dxf.get("defpoint4", None)) or zero
            d5 = value(theirs.dxf.get("defpoint5", None)) or zero
            expected = dict(aligned13=zero, aligned14=zero, diametric15=zero, angular13=zero, angular14=zero,
                            angular15=zero, arc16=d5)
            if subtype == 1:
                expected.update(aligned13=d2, aligned14=d3)
            elif subtype == 3:
                expected.update(diametric15=d4)
            elif subtype == 4:
                expected.update(angular13=d2, angular14=d3, angular15=d4)
            for field, want in expected.items():
                if not same(record[field], want):
                    diffs.add(where + " " + field, record[field], want)
    return seen


def main(list_file):
    failed = False
    with open(list_file) as f:
        lines = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    for check, dump, path, form in lines:
        with open(dump, encoding="utf-8") as f:
            ours = json.load(f)
        diffs = Differences(f"{check} {path}")
        if check == "groups":
            check_groups(ours, path, form, diffs)
        else:
            seen = check_typed(ours, path, diffs)
            print(f"typed {path}: {' '.join(sorted(seen))}")
        for item in diffs.items[:20]:
            print(item)
        failed = failed or bool(diffs.items)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
