#!/usr/bin/env python3
"""Compares the columns that name other objects, and the titles, with git's own answers.

usage: new_columns_check.py <repository> [lorvo binary]

Both sides run in a private HOME with no system configuration, so the rename settings
are the defaults docs/tables.md describes (renames on, limit 1000). Checked:

* changes: every row of diffs_changes that is not a directory, as (commit, mode, type,
  old path, path), against `git log -M --raw --diff-merges=first-parent` of the commits
  with a parent: its status letter (R and C without their score), the source path of R
  and C, and the type its mode names (100644 and 100755 file, 120000 symlink, 160000
  submodule; the old mode for a deletion). This covers the old paths of renames and
  copies, the type changes (T) and the set of files apart from directories;
* commits.parents and first_parent against `git log --format='%H %P'`;
* tags.commit_id against `<tag>^{commit}`, and an annotated tag's tagger and date
  against for-each-ref's `%(taggername)`, `%(taggeremail:trim)`, `%(taggerdate:unix)`;
* refs.commit_id and branches.commit_id against `<ref>^{commit}` (an annotated tag
  peeled);
* commits.title against `%s`, telling apart the titles that differ only by the leading
  blanks lorvo trims.

Where git has no value (no source path, a root commit, a reference that names no
commit) lorvo must show Null, and an empty text there counts as a difference.

Prints the number of rows compared and differing for each, and up to SHOW (default 10)
differences of each. Exit status 0 when nothing differs beyond the leading blanks.
"""
import datetime
import json
import os
import subprocess
import sys
import tempfile

repo = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))
lorvo = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "..", "build", "release", "lorvo")
show = int(os.environ.get("SHOW", "10"))

home = tempfile.mkdtemp()
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), GIT_CONFIG_NOSYSTEM="1")


def git(*args, stdin=None):
    return subprocess.run(["git", "-C", repo, *args], env=env, input=stdin, check=True,
                          stdout=subprocess.PIPE).stdout


def text(raw):
    # Rows show bytes that are not UTF-8 as U+FFFD, one for each maximal invalid subpart.
    return raw.decode("utf-8", errors="replace")


def query(sql):
    out = subprocess.run([lorvo, "-r", repo, "-o", "json", "-q", sql], env=env, check=True,
                         stdout=subprocess.PIPE).stdout
    return json.loads(out) if out.strip() else []


failed = False


def report(name, ours, theirs, compared):
    global failed
    only_ours = sorted(ours - theirs)
    only_git = sorted(theirs - ours)
    print(f"{name}: {compared} rows compared, {len(only_ours) + len(only_git)} differ")
    for row in only_ours[:show]:
        print("  lorvo only:", row)
    for row in only_git[:show]:
        print("  git only:  ", row)
    failed = failed or bool(only_ours or only_git)


def kind_of(mode):
    return {"120000": "symlink", "160000": "submodule", "040000": "directory"}.get(mode, "file")


# Changes, first parent, with git's rename settings.
raw = git("log", "-M", "--raw", "-z", "--no-abbrev", "--diff-merges=first-parent", "--format=C %H %P")
theirs = set()
fields = raw.split(b"\0")
i = 0
commit = None
while i < len(fields):
    field = fields[i]
    if field.startswith(b"\nC ") or field.startswith(b"C "):
        parts = field.strip(b"\n").split(b" ")
        commit = parts[1].decode() if len(parts) > 2 and parts[2] else None
        i += 1
        continue
    if field.startswith(b":") or field.startswith(b"\n:"):
        old_mode, new_mode, _, _, status = field.strip(b"\n")[1:].decode().split(" ")
        letter = status[0]
        if letter in "RC":
            old_path, path = text(fields[i + 1]), text(fields[i + 2])
            i += 3
        else:
            old_path, path = None, text(fields[i + 1])
            i += 2
        if commit:
            theirs.add((commit, letter, kind_of(old_mode if letter == "D" else new_mode), old_path, path))
        continue
    i += 1

def optional(row, column):
    """The column's value, None where it is Null. Every value prints as a text in JSON,
    Null as "Null", which a path or a name could also be: IS NULL, asked beside it as
    `<column>_none`, tells them apart."""
    return None if row[column + "_none"] == "true" else row[column]


def nullable(column):
    return f"{column}, {column} IS NULL AS {column}_none"


ours = {(r["commit_id"], r["mode"], r["type"], optional(r, "old_path"), r["path"])
        for r in query(f"SELECT commit_id, mode, type, {nullable('old_path')}, path FROM diffs_changes "
                       "WHERE type <> 'directory'")}
report("changes (mode, type, old_path, path)", ours, theirs, len(theirs | ours))
for letter in "RCT":
    print(f"  {letter} rows: lorvo {sum(1 for r in ours if r[1] == letter)}, git {sum(1 for r in theirs if r[1] == letter)}")

# Parents.
theirs = set()
for line in git("log", "--format=%H %P").decode().splitlines():
    ids = line.split()
    theirs.add((ids[0], tuple(ids[1:]), ids[1] if len(ids) > 1 else None))
# An array prints as "[a, b]".
ours = {(r["commit_id"], tuple(p for p in r["parents"].strip("[]").split(", ") if p), optional(r, "first_parent"))
        for r in query(f"SELECT commit_id, parents, {nullable('first_parent')} FROM commits")}
report("commits.parents", ours, theirs, len(theirs | ours))


def peeled(names):
    """Each reference's commit, as `name^{commit}` names it; None where git names none."""
    answer = git("cat-file", "--batch-check=%(objectname)",
                 stdin="".join(f"{name}^{{commit}}\n" for name in names).encode()).decode().splitlines()
    return [None if line.endswith("missing") or " " in line else line for line in answer]


# Tags.
listing = git("for-each-ref", "refs/tags",
              "--format=%(refname)%00%(objecttype)%00%(taggername)%00%(taggeremail:trim)%00%(taggerdate:unix)")
rows = [line.split(b"\0") for line in listing.split(b"\n") if line]
commits = peeled([row[0].decode() for row in rows])
theirs = set()
for row, commit in zip(rows, commits):
    name = text(row[0][len("refs/tags/"):])
    tagger = None
    if row[1] == b"tag" and row[4]:
        tagger = (text(row[2]), text(row[3]), int(row[4]))
    theirs.add((name, commit, tagger))

def seconds(printed):
    # Rows print times in UTC.
    return int(datetime.datetime.strptime(printed[:19], "%Y-%m-%d %H:%M:%S")
               .replace(tzinfo=datetime.timezone.utc).timestamp())


ours = set()
for r in query(f"SELECT name, {nullable('commit_id')}, tagger_name, tagger_email, tagger_date, "
               "tagger_date IS NULL AS untagged FROM tags"):
    tagger = None
    if r["untagged"] == "false":
        tagger = (r["tagger_name"], r["tagger_email"], seconds(r["tagger_date"]))
    ours.add((r["name"], optional(r, "commit_id"), tagger))
report("tags (commit_id, tagger)", ours, theirs, len(theirs | ours))

# References and branches.
names = [line for line in git("for-each-ref", "--format=%(refname)", "refs/").decode().splitlines()]
theirs = set(zip(names, peeled(names)))
ours = {(r["full_name"], optional(r, "commit_id"))
        for r in query(f"SELECT full_name, {nullable('commit_id')} FROM refs")}
report("refs.commit_id", ours, theirs, len(theirs | ours))
names = [n for n in names if n.startswith("refs/heads/") or n.startswith("refs/remotes/")]
theirs = set(zip(names, peeled(names)))
ours = {(r["name"], optional(r, "commit_id"))
        for r in query(f"SELECT name, {nullable('commit_id')} FROM branches")}
report("branches.commit_id", ours, theirs, len(theirs | ours))

# Titles.
subjects = {}
for record in git("log", "--format=%H %s%x00").split(b"\0\n"):
    if record.strip(b"\0\n"):
        commit, _, subject = record.strip(b"\0").partition(b" ")
        subjects[commit.decode()] = text(subject)
titles = {r["commit_id"]: r["title"] for r in query("SELECT commit_id, title FROM commits")}
leading = sorted(c for c in subjects if titles.get(c) != subjects[c] and titles.get(c) == subjects[c].lstrip())
others = sorted(c for c in subjects if titles.get(c) != subjects[c] and c not in leading)
missing = sorted(set(titles) - set(subjects))
print(f"titles: {len(subjects)} compared, {len(leading)} differ only by leading blanks, "
      f"{len(others) + len(missing)} differ otherwise")
for commit in (others + missing)[:show]:
    print("  ", commit, repr(subjects.get(commit)), "lorvo:", repr(titles.get(commit)))
failed = failed or bool(others or missing)

sys.exit(1 if failed else 0)
