#!/usr/bin/env python3
"""Compares the change rows of every commit with those of git, pairing included.

usage: pairing_compare.py <repository> [--lorvo BINARY] [--show N] [--algorithm NAME] [--renames VALUE]

git's side is `git log -M --raw --numstat --diff-merges=first-parent` without a
rename limit, carriage returns before line feeds ignored as the diff tables
ignore them. Each commit with a parent becomes a multiset of (status letter,
path, insertions, removals), a rename or copy under its new path; lorvo's side
is the same taken from `diffs_changes`. As lorvo's rows do not carry the old
path of a rename, a different pairing shows as a different letter on some path
(the source git paired stays deleted on the other side) or as different counts.

A commit differs in pairing when the (letter, path) multisets differ, and in
counts when only the counts do. Rules of the diff tables are applied to git's
side first: binary files and submodules count 0 0, a type change (T) is a
modification. Directory rows, which only lorvo lists, are dropped.

Prints both figures and, for the first N differing commits (default 20), the
rows only one side has.
"""
import argparse
import collections
import csv
import io
import os
import subprocess
import sys
import tempfile

csv.field_size_limit(sys.maxsize)


def git_rows(repo, env, algorithm, renames):
    """commit id -> Counter of (letter, path, insertions, removals); root commits left out."""
    cmd = ["git", "-C", repo, "-c", "diff.renameLimit=0", "-c", "core.quotePath=false"]
    if algorithm:
        cmd += ["-c", "diff.algorithm=" + algorithm]
    # With diff.renames set, git's own reading of it: -C on top of "copies"
    # would look for copies in unchanged files too.
    cmd += ["log"] + ([] if renames else ["-M"])
    cmd += ["--raw", "--numstat", "-z", "--diff-merges=first-parent", "--ignore-cr-at-eol", "--format=%x01%H %P"]
    out = subprocess.run(cmd, env=env, check=True, stdout=subprocess.PIPE).stdout
    tokens = out.split(b"\0")
    commits = {}
    paths = {}  # every path of the commit's raw entries, old names of renames included
    order = []
    i = 0
    n = len(tokens)

    def text(b):
        return b.decode("utf-8", errors="replace")

    commit = None
    raw = []
    stats = []
    names = set()

    def finish():
        if commit is None or commit[1] is False:
            return
        rows = collections.Counter()
        # Ignoring carriage returns leaves out the numstat line of a file
        # whose only change they were.
        counted = {path: (ins, rem) for ins, rem, path in stats}
        for letter, path, gitlink in raw:
            ins, rem = counted.get(path, ("0", "0"))
            if gitlink or ins == "-":
                ins = rem = "0"
            rows[(letter, path, int(ins), int(rem))] += 1
        commits[commit[0]] = rows
        paths[commit[0]] = names
        order.append(commit[0])

    while i < n:
        tok = tokens[i].lstrip(b"\n")
        i += 1
        if tok.startswith(b"\x01"):
            finish()
            head = tok[1:].decode().split(" ")
            commit = (head[0], len(head) > 1 and head[1] != "")
            raw, stats, names = [], [], set()
        elif tok.startswith(b":"):
            fields = tok[1:].split(b" ")
            old_mode, new_mode, status = fields[0], fields[1], fields[4].decode()
            letter = status[0]
            if letter == "T":
                letter = "M"
            if letter in "RC":
                names.add(text(tokens[i]))  # the old path
                i += 1
            path = text(tokens[i])
            i += 1
            names.add(path)
            raw.append((letter, path, old_mode == b"160000" or new_mode == b"160000"))
        elif tok:
            parts = tok.split(b"\t", 2)
            if len(parts) != 3:
                continue
            ins, rem, path = parts[0].decode(), parts[1].decode(), parts[2]
            if path == b"":  # a rename: old and new path follow
                path = tokens[i + 1]
                i += 2
            stats.append((ins, rem, text(path)))
    finish()
    return commits, paths, order


def lorvo_rows(repo, lorvo, env):
    query = "SELECT commit_id, mode, path, insertions, removals FROM diffs_changes"
    proc = subprocess.Popen([lorvo, "-r", repo, "-o", "csv", "-q", query], env=env, stdout=subprocess.PIPE)
    commits = collections.defaultdict(collections.Counter)
    reader = csv.reader(io.TextIOWrapper(proc.stdout, encoding="utf-8", errors="replace", newline=""))
    next(reader, None)
    for row in reader:
        if len(row) < 5:
            continue
        commits[row[0]][(row[1], row[2], int(row[3]), int(row[4]))] += 1
    if proc.wait() != 0:
        raise SystemExit(f"lorvo failed with exit status {proc.returncode}")
    return commits


def drop_directories(only_lorvo, all_lorvo, git_paths):
    """Rows that only lorvo has and that are directories: 0 0 rows whose path holds another path of the commit."""
    paths = {key[1] for key in all_lorvo} | git_paths
    dirs = set()
    for p in paths:
        cut = p.rfind("/")
        while cut > 0:
            dirs.add(p[:cut])
            cut = p.rfind("/", 0, cut)
    return collections.Counter({k: v for k, v in only_lorvo.items() if not (k[2] == 0 and k[3] == 0 and k[1] in dirs)})


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("repo")
    ap.add_argument("--lorvo", default=os.path.join(here, "..", "..", "build", "release", "lorvo"))
    ap.add_argument("--show", type=int, default=20)
    ap.add_argument("--algorithm", default="")
    ap.add_argument("--renames", default="", help="diff.renames for both sides")
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as home:
        # Only this configuration: never the user's or the system's.
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), GIT_CONFIG_NOSYSTEM="1")
        subprocess.run(["git", "config", "--global", "diff.renameLimit", "0"], env=env, check=True)
        if args.algorithm:
            subprocess.run(["git", "config", "--global", "diff.algorithm", args.algorithm], env=env, check=True)
        if args.renames:
            subprocess.run(["git", "config", "--global", "diff.renames", args.renames], env=env, check=True)
        ours = lorvo_rows(args.repo, args.lorvo, env)
        theirs, git_paths, order = git_rows(args.repo, env, args.algorithm, args.renames)

    pairing, counts = [], []
    for commit in order:
        g = theirs[commit]
        l = ours.get(commit, collections.Counter())
        only_git = g - l
        only_lorvo = drop_directories(l - g, l, git_paths[commit])
        if not only_git and not only_lorvo:
            continue
        names_g = collections.Counter()
        names_l = collections.Counter()
        for k, v in only_git.items():
            names_g[k[:2]] += v
        for k, v in only_lorvo.items():
            names_l[k[:2]] += v
        (pairing if names_g != names_l else counts).append((commit, only_git, only_lorvo))

    print(f"{args.repo}: {len(order)} commits with a parent; {len(pairing)} differ in pairing, "
          f"{len(counts)} in counts only")
    shown = 0
    for label, items in (("pairing", pairing), ("counts", counts)):
        for commit, only_git, only_lorvo in items:
            print(f"{label} {commit}")
            if shown < args.show:
                for side, rows in (("git  ", only_git), ("lorvo", only_lorvo)):
                    for (letter, path, ins, rem), times in sorted(rows.items(), key=lambda kv: kv[0][1]):
                        for _ in range(times):
                            print(f"  {side} {letter} {ins:6} {rem:6}  {path}")
            shown += 1


if __name__ == "__main__":
    main()
