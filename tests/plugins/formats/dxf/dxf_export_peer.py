"""Checks a DXF file that the plug-in wrote, with ezdxf.

    /usr/bin/python3 dxf_export_peer.py <file.dxf>

Prints one JSON object:

- "audit": the errors and fixes of ezdxf's auditor on the file as ezdxf.readfile loads it,
  as texts (empty when the file is valid);
- "handles": what the tag scan finds wrong with the handles (ezdxf renumbers duplicates on
  load, so the auditor cannot see them): a 5 or 105 value given twice, one not a hexadecimal
  number, or $HANDSEED not above every one of them;
- "entities": the ENTITIES section as the tag loader reads it, per entity its type, handle,
  colour and the float of every real value line, as [code, value] pairs in file order.
"""
import json
import sys

import ezdxf
from ezdxf.lldxf.tagger import ascii_tags_loader


def audit(path):
    try:
        doc = ezdxf.readfile(path)
    except Exception as e:  # noqa: BLE001 - every failure to load is a finding
        return ["load: %s" % e]
    auditor = doc.audit()
    return ["error: %s" % e.message for e in auditor.errors] + ["fix: %s" % e.message for e in auditor.fixes]


def scan(path):
    problems = []
    handles = {}
    seed = None
    entities = []
    section = None
    variable = None
    current = None
    with open(path, encoding="utf-8") as f:
        tags = list(ascii_tags_loader(f))
    for i, tag in enumerate(tags):
        code, value = tag.code, tag.value
        if code == 0:
            current = None
            if value == "SECTION":
                section = tags[i + 1].value if i + 1 < len(tags) else None
            elif section == "ENTITIES" and value != "ENDSEC":
                current = {"type": value, "handle": None, "colour": None, "values": []}
                entities.append(current)
        elif code == 9 and section == "HEADER":
            variable = value
        elif section == "HEADER" and variable == "$HANDSEED" and code == 5:
            seed = value
        elif code in (5, 105):
            key = value.upper()
            if key in handles:
                problems.append("handle %s given twice" % value)
            handles[key] = value
            if current is not None:
                current["handle"] = value
        elif current is not None and code == 62:
            current["colour"] = int(value)
        elif current is not None and 10 <= code <= 59:
            current["values"].append([code, float(value)])
    numbers = []
    for h in handles.values():
        try:
            numbers.append(int(h, 16))
        except ValueError:
            problems.append("handle %r is not hexadecimal" % h)
    if seed is None:
        problems.append("no $HANDSEED")
    elif numbers and int(seed, 16) <= max(numbers):
        problems.append("$HANDSEED %s is not above handle %x" % (seed, max(numbers)))
    return problems, entities


def main(path):
    problems, entities = scan(path)
    print(json.dumps({"audit": audit(path), "handles": problems, "entities": entities}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
