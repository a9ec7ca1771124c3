#!/usr/bin/env bash
# Generates a synthetic repository for the git benchmarks with git fast-import:
# a long history (default 50 000 commits) over a few thousand files in many
# directories, with renames, additions, deletions, merges of short side
# branches, and a few hundred branches and tags.
#
# usage: generate_repo.sh <target-dir> [commits] [files]
set -euo pipefail

target=${1:?usage: generate_repo.sh <target-dir> [commits] [files]}
commits=${2:-50000}
files=${3:-3000}

source "$(dirname "${BASH_SOURCE[0]}")/new_repository.sh" "$target"

PYTHONPATH="$(dirname "${BASH_SOURCE[0]}")" python3 - "$commits" "$files" <<'PY' | git -C "$target" fast-import --quiet --done
import random
import sys

from fast_import import FastImport

commits = int(sys.argv[1])
nfiles = int(sys.argv[2])
rng = random.Random(20261212)
out = sys.stdout.buffer
words = ["alpha", "beta", "gamma", "delta", "parser", "value", "query", "table", "index", "commit",
         "branch", "return", "if", "else", "for", "while", "struct", "const", "auto", "int"]

def line():
    n = rng.randint(2, 9)
    return (" ".join(rng.choice(words) for _ in range(n)) + "\n").encode()

files = {}
dirs = ["src/mod%02d/part%d" % (d // 4, d % 4) for d in range(60)] + ["docs", "tests/unit", "tests/e2e"]
def new_path():
    while True:
        p = "%s/file_%05d.%s" % (rng.choice(dirs), rng.randint(0, 10**5), rng.choice(["c", "h", "txt", "md"]))
        if p not in files:
            return p


def blob_line(path):
    fi.file(path, b"".join(files[path]))

authors = [("Ada Author", "ada@example.com"), ("Bo Builder", "bo@example.com"), ("Cy Coder", "cy@example.com"),
           ("Dee Dev", "dee@example.com")]
fi = FastImport(out, rng, authors, when=1500000000, step=(60, 900), author_lag=30)
header = fi.header


# The first commit holds every file.
for _ in range(nfiles):
    p = new_path()
    files[p] = [line() for _ in range(rng.randint(10, 80))]
main = header("refs/heads/main", "Initial import\n", [])
for p in files:
    blob_line(p)
out.write(b"\n")

def modify(touched):
    p = rng.choice(list(files)) if not touched else touched
    lines = files[p]
    for _ in range(rng.randint(1, 4)):
        op = rng.random()
        if op < 0.5 and lines:
            lines[rng.randrange(len(lines))] = line()
        elif op < 0.8:
            lines.insert(rng.randint(0, len(lines)), line())
        elif lines:
            del lines[rng.randrange(len(lines))]
    return p

paths = list(files)
made = 1
refs = 0
while made < commits:
    if made % 200 == 0 and made + 4 <= commits:
        # A short side branch merged back.
        side = main
        side_changes = []
        for k in range(3):
            p = modify(None)
            side_changes.append(p)
            side = header("refs/heads/side", "side work %d\n\nOn a side branch.\n" % made, [side])
            blob_line(p)
            out.write(b"\n")
            made += 1
        main = header("refs/heads/main", "Merge branch 'side'\n", [main, side])
        for p in side_changes:
            blob_line(p)
        out.write(b"\n")
        made += 1
        continue
    r = rng.random()
    msg = "%s: change %d\n\n%s" % (rng.choice(["feat", "fix", "chore", "docs", "refactor(parser)"]), made,
                                    "Details of the change.\n" * rng.randint(0, 3))
    if r < 0.02:
        # Rename, sometimes with a small edit.
        old = rng.choice(list(files))
        new = new_path()
        files[new] = files.pop(old)
        if rng.random() < 0.5:
            modify(new)
        main = header("refs/heads/main", msg, [main])
        out.write(b"D " + old.encode() + b"\n")
        blob_line(new)
    elif r < 0.03:
        p = new_path()
        files[p] = [line() for _ in range(rng.randint(5, 40))]
        main = header("refs/heads/main", msg, [main])
        blob_line(p)
    elif r < 0.035 and len(files) > nfiles // 2:
        p = rng.choice(list(files))
        del files[p]
        main = header("refs/heads/main", msg, [main])
        out.write(b"D " + p.encode() + b"\n")
    else:
        touched = {modify(None) for _ in range(rng.randint(1, 3))}
        main = header("refs/heads/main", msg, [main])
        for p in touched:
            blob_line(p)
    out.write(b"\n")
    made += 1
    if made % 160 == 0:
        refs += 1
        kind = "tags/v%d.%d" % (refs // 10, refs % 10) if refs % 2 else "heads/topic-%03d" % refs
        out.write(b"reset refs/" + kind.encode() + b"\nfrom :%d\n\n" % main)

out.write(b"done\n")
PY

git -C "$target" update-ref -d refs/heads/side || true
git -C "$target" checkout -q main
echo "generated $(git -C "$target" rev-list --count HEAD) commits, $(git -C "$target" ls-files | wc -l) files," \
     "$(git -C "$target" for-each-ref | wc -l) refs in $target"
