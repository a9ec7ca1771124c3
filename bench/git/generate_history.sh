#!/usr/bin/env bash
# Generates a repository with the shape of a long-lived project, for the diff
# benchmarks: a few thousand commits that each change a few lines of the same
# source files (10-500 KB, most edits going to a hot few, so those carry
# hundreds of revisions), a few generated files over 1 MiB (lock and schema
# files) rewritten in many places every few commits, merged side branches,
# renames, additions and deletions. The result is packed the way
# `git gc --aggressive` packs (deep delta chains, wide window), so reading an old
# revision of a large file means replaying a long chain of deltas.
#
# Names, e-mails, dates and the random seed are fixed: the same arguments give
# the same commit ids.
#
# usage: generate_history.sh <target-dir> [commits] [sources] [large-files]
set -euo pipefail

target=${1:?usage: generate_history.sh <target-dir> [commits] [sources] [large-files]}
commits=${2:-4000}
sources=${3:-150}
large=${4:-3}

source "$(dirname "${BASH_SOURCE[0]}")/new_repository.sh" "$target"

PYTHONPATH="$(dirname "${BASH_SOURCE[0]}")" python3 - "$commits" "$sources" "$large" <<'PY' | git -C "$target" fast-import --quiet --done
import math
import random
import sys

from fast_import import FastImport

commits, nsources, nlarge = (int(a) for a in sys.argv[1:4])
rng = random.Random(20261213)
out = sys.stdout.buffer

words = ["alpha", "beta", "gamma", "delta", "parser", "value", "query", "table", "index", "commit", "branch",
         "result", "buffer", "offset", "length", "reader", "writer", "config", "status", "handle", "context",
         "options", "cursor", "entry", "stream", "window", "object", "header", "source", "target"]
keywords = ["if (", "for (auto& ", "return ", "const auto ", "while (", "std::size_t ", "else if (", "// ", "int "]
ops = [" = ", " + ", " < ", " == ", " != ", "->", ".", " && ", "(", ", "]


def code_line():
    indent = "  " * rng.randint(0, 4)
    n = rng.randint(2, 8)
    body = rng.choice(words)
    for _ in range(n - 1):
        body += rng.choice(ops) + rng.choice(words)
    return (indent + rng.choice(keywords) + body + ";\n").encode()


def generated_entry(i):
    # One entry of a generated lock or schema file: a name, a version and a
    # digest that all change when the file is regenerated.
    return ('  "%s-%s-%05d": {"version": "%d.%d.%d", "resolved": "https://packages.example.com/%s/%05d.tgz", '
            '"integrity": "sha512-%016x%016x"},\n' % (
                rng.choice(words), rng.choice(words), i, rng.randint(0, 9), rng.randint(0, 40), rng.randint(0, 99),
                rng.choice(words), i, rng.getrandbits(64), rng.getrandbits(64))).encode()


files = {}      # path -> list of lines
kind = {}       # path -> "source" or "large"
dirs = ["src/core", "src/engine", "src/storage", "src/net", "src/ui", "src/util", "include/project", "tests",
        "tools", "docs"]
exts = {"src": "cpp", "include": "h", "tests": "cpp", "tools": "py", "docs": "md"}


def new_source_path():
    while True:
        d = rng.choice(dirs)
        p = "%s/%s_%s_%03d.%s" % (d, rng.choice(words), rng.choice(words), rng.randint(0, 999),
                                  exts[d.split("/")[0]])
        if p not in files:
            return p


def source_lines(size):
    lines, total = [], 0
    while total < size:
        lines.append(code_line())
        total += len(lines[-1])
    return lines


# Sources: sizes spread evenly on a log scale between 10 and 500 KB.
for _ in range(nsources):
    p = new_source_path()
    files[p] = source_lines(int(math.exp(rng.uniform(math.log(10_000), math.log(500_000)))))
    kind[p] = "source"
large_paths = []
for k in range(nlarge):
    p = ["package-lock.json", "schema/generated.json", "third_party/amalgamation.c", "data/catalog.json"][k % 4]
    if k >= 4:
        p = "generated/bundle_%02d.json" % k
    size = rng.randint(1_200_000, 2_600_000)
    lines, total, i = [], 0, 0
    while total < size:
        lines.append(generated_entry(i))
        total += len(lines[-1])
        i += 1
    files[p] = lines
    kind[p] = "large"
    large_paths.append(p)

# A few files take most edits, as in any long-lived project: weights fall with
# the rank of the file.
source_paths = [p for p in files if kind[p] == "source"]
rng.shuffle(source_paths)


def pick_source():
    return rng.choices(source_paths, weights=[1.0 / (r + 1) ** 0.9 for r in range(len(source_paths))])[0]


def edit_source(p):
    # A few lines changed, added or removed close together: one or two hunks.
    lines = files[p]
    for _ in range(rng.randint(1, 2)):
        at = rng.randrange(len(lines))
        for _ in range(rng.randint(1, 4)):
            op = rng.random()
            at = min(at, len(lines) - 1)
            if op < 0.45:
                lines[at] = code_line()
            elif op < 0.8:
                lines.insert(at, code_line())
            elif len(lines) > 50:
                del lines[at]
            at += rng.randint(0, 3)


def regenerate(p):
    # A regenerated file: dozens of entries bumped across the whole file, a few
    # added.
    lines = files[p]
    for _ in range(rng.randint(20, 120)):
        i = rng.randrange(len(lines))
        lines[i] = generated_entry(i)
    for _ in range(rng.randint(0, 5)):
        lines.insert(rng.randrange(len(lines)), generated_entry(len(lines)))


authors = [("Ada Author", "ada@example.com"), ("Bo Builder", "bo@example.com"), ("Cy Coder", "cy@example.com"),
           ("Dee Dev", "dee@example.com"), ("Eve Editor", "eve@example.com")]
fi = FastImport(out, rng, authors, when=1600000000, step=(300, 7200), author_lag=60)
header = fi.header




def write_file(path):
    fi.file(path, b"".join(files[path]))




def changes():
    # The files one ordinary commit touches: one to three sources and, every
    # few commits, one of the generated files (the first most often).
    # Sorted: a set's order changes with the interpreter's string hashing, which
    # would change which edits the random numbers make.
    touched = sorted({pick_source() for _ in range(rng.choice([1, 1, 1, 2, 2, 3]))})
    for p in touched:
        edit_source(p)
    touched = set(touched)
    if large_paths and rng.random() < 0.35:
        p = rng.choices(large_paths, weights=[1.0 / (r + 1) for r in range(len(large_paths))])[0]
        regenerate(p)
        touched.add(p)
    return touched


def message(n):
    return "%s: change %d\n\n%s" % (rng.choice(["feat", "fix", "chore", "docs", "refactor(engine)", "perf"]), n,
                                     "Why the change was made.\n" * rng.randint(0, 4))


main = header("refs/heads/main", "Initial import\n", [])
for p in files:
    write_file(p)
out.write(b"\n")

made = 1
refs = 0
while made < commits:
    if made % 100 == 0 and made + 3 <= commits:
        # A short side branch merged back: the merge's first-parent diff holds
        # both of its changes.
        side, side_touched = main, set()
        for _ in range(2):
            touched = changes()
            side_touched |= touched
            side = header("refs/heads/side", "side work %d\n\nOn a side branch.\n" % made, [side])
            for p in sorted(touched):
                write_file(p)
            out.write(b"\n")
            made += 1
        main = header("refs/heads/main", "Merge branch 'side'\n", [main, side])
        for p in sorted(side_touched):
            write_file(p)
        out.write(b"\n")
        made += 1
        continue
    r = rng.random()
    if r < 0.005:
        # A rename, sometimes with an edit.
        old = rng.choice(source_paths)
        new = new_source_path()
        files[new] = files.pop(old)
        kind[new] = kind.pop(old)
        source_paths[source_paths.index(old)] = new
        if rng.random() < 0.5:
            edit_source(new)
        main = header("refs/heads/main", message(made), [main])
        out.write(b"D " + old.encode() + b"\n")
        write_file(new)
    elif r < 0.015:
        p = new_source_path()
        files[p] = source_lines(rng.randint(2_000, 40_000))
        kind[p] = "source"
        source_paths.append(p)
        main = header("refs/heads/main", message(made), [main])
        write_file(p)
    elif r < 0.018 and len(source_paths) > nsources // 2:
        # Deletions take a cold file (the end of the weight list).
        p = source_paths.pop()
        del files[p], kind[p]
        main = header("refs/heads/main", message(made), [main])
        out.write(b"D " + p.encode() + b"\n")
    else:
        touched = changes()
        main = header("refs/heads/main", message(made), [main])
        for p in sorted(touched):
            write_file(p)
    out.write(b"\n")
    made += 1
    if made % 250 == 0:
        refs += 1
        ref = "tags/v1.%d" % refs if refs % 2 else "heads/release-%02d" % refs
        out.write(b"reset refs/" + ref.encode() + b"\nfrom :%d\n\n" % main)

out.write(b"done\n")
PY

git -C "$target" update-ref -d refs/heads/side || true
git -C "$target" checkout -q main
# What `git gc --aggressive` does to the objects.
git -C "$target" repack -adf -q --depth=50 --window=250
git -C "$target" prune-packed
git -C "$target" reflog expire --expire=now --all
echo "generated $(git -C "$target" rev-list --count HEAD) commits, $(git -C "$target" ls-files | wc -l) files," \
     "$(git -C "$target" for-each-ref | wc -l) refs in $target"
