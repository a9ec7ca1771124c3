#!/usr/bin/env python3
"""Checks the author and committer times and zone offsets of the commits table
against `git log --format='%H %aI %cI'`, commit by commit, over every commit
reachable from HEAD. Prints the first differences and exits 1 when there is any.

usage: author_times_check.py <lorvo-binary> <repository>
"""
import csv
import datetime
import io
import os
import subprocess
import sys


def iso(utc_text, offset_minutes):
    utc = datetime.datetime.strptime(utc_text[:19], "%Y-%m-%d %H:%M:%S")
    local = utc + datetime.timedelta(minutes=offset_minutes)
    sign = "-" if offset_minutes < 0 else "+"
    hours, minutes = divmod(abs(offset_minutes), 60)
    return f"{local:%Y-%m-%dT%H:%M:%S}{sign}{hours:02d}:{minutes:02d}"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    lorvo, repo = sys.argv[1], sys.argv[2]
    env = dict(os.environ, LORVO_CACHE="off")
    query = ("SELECT commit_id, author_datetime, author_offset, datetime, committer_offset, "
             "author_local_datetime FROM commits")
    shown = subprocess.run([lorvo, "-r", repo, "-o", "csv", "-q", query], env=env, check=True,
                           capture_output=True).stdout.decode("utf-8")
    ours = {}
    for row in csv.DictReader(io.StringIO(shown)):
        author = iso(row["author_datetime"], int(row["author_offset"])) if row["author_offset"] else None
        committer = iso(row["datetime"], int(row["committer_offset"])) if row["committer_offset"] else None
        local = row["author_local_datetime"][:19].replace(" ", "T") if row["author_local_datetime"] else None
        if author and local != author[:19]:
            print(f"{row['commit_id']}: author_local_datetime {local} against {author}")
            sys.exit(1)
        ours[row["commit_id"]] = (author, committer)
    logged = subprocess.run(["git", "-C", repo, "log", "--format=%H %aI %cI", "HEAD"], check=True,
                            capture_output=True).stdout.decode("utf-8", "replace")
    theirs = {}
    for line in logged.splitlines():
        commit, author, committer = line.split(" ")
        theirs[commit] = (author, committer)
    differences = 0
    if set(ours) != set(theirs):
        print(f"commit sets differ: {len(ours)} against git's {len(theirs)}")
        differences += 1
    for commit, times in theirs.items():
        if commit in ours and ours[commit] != times:
            differences += 1
            if differences <= 10:
                print(f"{commit}: lorvo {ours[commit]} git {times}")
    print(f"{len(theirs)} commits, {differences} differences")
    sys.exit(1 if differences else 0)


if __name__ == "__main__":
    main()
