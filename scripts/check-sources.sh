#!/usr/bin/env bash
# Every source compiles on its own: checks each translation unit of a configured tree without
# batches (OV_UNITY off) with -fsyntax-only, in parallel, with the tree's own flags (so
# -Werror where the tree turns OV_WERROR on). A unity batch hides a missing include or a
# declaration that only another file of the batch brings; this finds them without the cost of
# code generation. Generated sources (moc, uic, rcc, configured headers) are made first.
#
#   bash scripts/check-sources.sh <build dir> [jobs]
#
# Prints each failing source with its first diagnostics and fails when there is one.
set -euo pipefail
tree=${1:?build dir}
jobs=${2:-$(nproc)}
[ -f "$tree/compile_commands.json" ] || { echo "$tree: no compile_commands.json (configure it first)"; exit 2; }
if grep -q '^OV_UNITY:BOOL=ON' "$tree/CMakeCache.txt"; then
  echo "$tree: configured with OV_UNITY=ON; the check needs a tree without batches"
  exit 2
fi

# What the objects wait for before they compile: the moc/uic/rcc steps and other custom
# commands. Ninja would also link every library an _autogen step follows (most of a build), so
# the custom commands that the objects' order dependencies reach run here directly, each after
# those it needs.
python3 - "$tree" "$jobs" <<'EOF'
import re, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

tree, jobs = sys.argv[1], int(sys.argv[2])
text = open(f"{tree}/build.ninja").read().replace("$\n", " ")
edges = {}  # output -> [rule, inputs, command]
current = None
for line in text.splitlines():
    if line.startswith("build "):
        head = re.split(r"(?<!\$):", line[6:], maxsplit=1)
        outs = head[0].split("|")[0].split()
        rest = head[1].split()
        current = [rest[0], [x for x in rest[1:] if x not in ("|", "||")], None]
        for o in outs:
            edges[o] = current
    elif current and line.startswith("  COMMAND = "):
        current[2] = line[len("  COMMAND = "):]
    elif not line.startswith("  "):
        current = None

# Level of a custom command: one more than the highest custom command it needs.
level = {}
def visit(node):
    if node in level:
        return level[node]
    level[node] = -1
    edge = edges.get(node)
    if not edge or edge[0] not in ("phony", "CUSTOM_COMMAND"):
        return -1
    below = max([visit(i) for i in edge[1]] + [-1])
    level[node] = below + 1 if edge[0] == "CUSTOM_COMMAND" else below
    return level[node]

for out in list(edges):
    if out.startswith("cmake_object_order_depends_target_"):
        visit(out)
steps = {}
for node, lv in level.items():
    edge = edges.get(node)
    if edge and edge[0] == "CUSTOM_COMMAND" and edge[2]:
        steps.setdefault(lv, {})[id(edge)] = edge[2]

def run(cmd):
    r = subprocess.run(cmd, shell=True, cwd=tree, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return cmd, r.returncode, r.stdout

for lv in sorted(steps):
    with ThreadPoolExecutor(jobs) as pool:
        for cmd, rc, out in pool.map(run, steps[lv].values()):
            if rc:
                sys.exit(f"failed: {cmd}\n{out}")
print(f"{sum(len(s) for s in steps.values())} generating steps run")
EOF

root=$(cd "$(dirname "$0")/.." && pwd)
python3 - "$tree" "$jobs" "$root" <<'EOF'
import hashlib, json, os, shlex, subprocess, sys, tempfile, threading
from concurrent.futures import ThreadPoolExecutor

tree, jobs, root = sys.argv[1], int(sys.argv[2]), sys.argv[3]
entries = json.load(open(os.path.join(tree, "compile_commands.json")))
# Kept beside ccache's store, outside the tree, so a fresh clone on the same machine starts warm.
cache = os.environ.get("OV_CHECK_CACHE") or os.path.join(
    os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache"),
    "orvanta-check-sources")
here = root.encode()
digests = {}
digest_lock = threading.Lock()

def digest(path):
    """Hash of a file's bytes with the clone's folder left out (None when it is gone)."""
    with digest_lock:
        if path in digests:
            return digests[path]
    try:
        with open(path, "rb") as f:
            value = hashlib.sha256(f.read().replace(here, b"@")).hexdigest()
    except OSError:
        value = None
    with digest_lock:
        digests[path] = value
    return value

def files_of(depfile):
    """The files a make-style dependency list names after its target."""
    text = open(depfile).read().replace("\\\n", " ")
    text = text.split(":", 1)[1] if ":" in text else ""
    names, word, escaped = [], "", False
    for ch in text:
        if escaped:
            word += ch
            escaped = False
        elif ch == "\\":
            escaped = True
        elif ch.isspace():
            if word:
                names.append(word)
            word = ""
        else:
            word += ch
    if word:
        names.append(word)
    return names

def state(flags, files, cwd):
    parts = [flags]
    for name in files:
        full = os.path.normpath(os.path.join(cwd, name))
        d = digest(full)
        if d is None:
            return None
        parts.append(full.replace(root, "@") + "=" + d)
    return hashlib.sha256("\n".join(parts).encode()).hexdigest()

def check(e):
    args = shlex.split(e["command"]) if "command" in e else list(e["arguments"])
    out = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a == "-o":
            skip = True
            continue
        if a == "-c":
            continue
        out.append(a)
    # A source that passed before with the same flags, reading files of the same bytes, passes
    # again: its stamp lists the files the compiler read (its dependency output) and their hash.
    # The clone's own folder is left out, so another clone of the same sources finds the stamps.
    flags = " ".join(out).replace(root, "@")
    name = hashlib.sha256((flags + "\0" + e["file"].replace(root, "@")).encode()).hexdigest()
    stamp = os.path.join(cache, name[:2], name)
    try:
        with open(stamp) as f:
            seen = json.load(f)
        files = [x.replace("@", root, 1) if x.startswith("@") else x for x in seen["files"]]
        if state(flags, files, e["directory"]) == seen["state"]:
            return e["file"], 0, ""
    except (OSError, ValueError, KeyError, TypeError):
        pass
    with tempfile.TemporaryDirectory() as tmp:
        depfile = os.path.join(tmp, "deps")
        command = out[:1] + ["-fsyntax-only", "-MD", "-MF", depfile] + out[1:]
        r = subprocess.run(command, cwd=e["directory"], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
        if r.returncode == 0 and "warning:" not in r.stdout and os.path.exists(depfile):
            files = files_of(depfile)
            now = state(flags, files, e["directory"])
            if now:
                os.makedirs(os.path.dirname(stamp), exist_ok=True)
                kept = [os.path.normpath(os.path.join(e["directory"], x)).replace(root, "@")
                        for x in files]
                partial = f"{stamp}.{os.getpid()}.{threading.get_ident()}"
                with open(partial, "w") as f:
                    json.dump({"files": kept, "state": now}, f)
                os.replace(partial, stamp)
    return e["file"], r.returncode, r.stdout

failed = []
warned = []
with ThreadPoolExecutor(jobs) as pool:
    for path, rc, text in pool.map(check, entries):
        if rc != 0:
            failed.append((path, text))
        elif "warning:" in text:
            warned.append((path, text))
for kind, items in (("does not compile on its own", failed), ("warns", warned)):
    for path, text in items:
        print(f"== {os.path.relpath(path)}: {kind}")
        print("\n".join(text.splitlines()[:30]))
print(f"{len(entries)} sources checked: {len(failed)} failed, {len(warned)} with warnings")
sys.exit(1 if failed else 0)
EOF
