#!/usr/bin/env python3
"""Loads a repository's tables into PostgreSQL and runs the query corpus in both.

usage: differential.py <lorvo> <repository> <psql> <corpus-folder> <work-folder>
Called by differential.sh, which starts the cluster and sets PGHOST and friends; the
normalisation it applies is described there.

A corpus file holds cases, each starting with a line `-- case: <id>`, then optionally
`-- differs: <reason>` (a documented difference: where the documentation says so) and
`-- postgres: <query on one line>` (PostgreSQL's spelling where ours must differ), then
the query, on one or more lines, ending with a line that ends with `;`. Lines before the
first case, and comment lines right after a case's header, are notes for the reader.
"""

import concurrent.futures
import csv
import decimal
import glob
import io
import math
import os
import re
import subprocess
import sys

LORVO, REPO, PSQL, CORPUS, WORK = sys.argv[1:6]
TABLES = ["commits", "tags", "branches", "refs", "diffs", "diffs_changes"]
PG_TYPES = {
    "Text": "text",
    "Int": "bigint",
    "Float": "double precision",
    "Boolean": "boolean",
    "Date": "date",
    "DateTime": "timestamp(3)",
    "Time": "time",
    "Array(Text)": "text[]",
}
TIMEOUT = 900


def run(command, stdin=None):
    """(exit code, stdout, stderr) of a command, texts read as UTF-8 whatever they hold."""
    try:
        done = subprocess.run(command, input=stdin, capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return 124, "", "timed out after %d s" % TIMEOUT
    return (done.returncode, done.stdout.decode("utf-8", "surrogateescape"),
            done.stderr.decode("utf-8", "surrogateescape"))


def lorvo(query):
    return run([LORVO, "-r", REPO, "-o", "csv", "-q", query])


def psql(query, stdin=None):
    return run([PSQL, "-X", "-q", "-v", "ON_ERROR_STOP=1", "--csv", "-P", "null=Null", "-c", query], stdin)


def rows_of(text):
    return [row for row in csv.reader(io.StringIO(text)) if row]


def first_line(text):
    text = re.sub(r"\x1b\[[0-9;]*m", "", text).strip()
    return text.splitlines()[0] if text else "(no message)"


def pg_array(text):
    """lorvo prints an array of texts as `[a, b]`; PostgreSQL reads `{"a","b"}`."""
    if text == "Null":
        return text
    inner = text[1:-1]
    items = inner.split(", ") if inner else []
    return "{" + ",".join('"' + i.replace("\\", "\\\\").replace('"', '\\"') + '"' for i in items) + "}"


def load_tables():
    # lorvo's name of the timestamp type, so that `x::DateTime` reads alike in both.
    code, out, err = psql("CREATE DOMAIN datetime AS timestamp(3)")
    if code != 0:
        sys.exit("PostgreSQL refused the DateTime domain: %s" % first_line(err))
    for table in TABLES:
        code, out, err = lorvo("DESCRIBE " + table)
        if code != 0:
            sys.exit("DESCRIBE %s failed: %s" % (table, first_line(err or out)))
        columns = [(name, kind) for name, kind in rows_of(out)[1:] if kind in PG_TYPES]
        select = "SELECT %s FROM %s" % (", ".join(n for n, _ in columns), table)
        code, out, err = lorvo(select)
        if code != 0:
            sys.exit("%s failed: %s" % (select, first_line(err or out)))
        rows = rows_of(out)[1:]
        arrays = [i for i, (_, kind) in enumerate(columns) if kind.startswith("Array")]
        buffer = io.StringIO()
        writer = csv.writer(buffer, lineterminator="\n")
        for row in rows:
            for i in arrays:
                row[i] = pg_array(row[i])
            # A Null field goes out unquoted so that COPY reads it as NULL.
            buffer.write(",".join("Null" if f == "Null" else _quote(f) for f in row) + "\n")
        ddl = "CREATE TABLE %s (%s)" % (table, ", ".join("%s %s" % (n, PG_TYPES[k]) for n, k in columns))
        for statement, stdin in ((ddl, None),
                                 ("COPY %s FROM STDIN WITH (FORMAT csv, NULL 'Null')" % table,
                                  buffer.getvalue().encode("utf-8", "surrogateescape"))):
            code, out, err = psql(statement, stdin)
            if code != 0:
                sys.exit("loading %s into PostgreSQL failed: %s" % (table, first_line(err)))
        print("loaded %-14s %7d rows" % (table, len(rows)))


def _quote(field):
    return '"' + field.replace('"', '""') + '"'


def read_cases():
    cases = []
    for path in sorted(glob.glob(os.path.join(CORPUS, "*.sql"))):
        group = os.path.basename(path)[:-4]
        case = None
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                header = re.match(r"--\s*case:\s*(\S+)\s*$", line)
                if header:
                    case = {"id": group + "/" + header.group(1), "differs": None, "postgres": None,
                            "lines": [], "done": False}
                    cases.append(case)
                    continue
                if case is None or case["done"]:
                    continue
                if not case["lines"]:
                    m = re.match(r"--\s*(differs|postgres):\s*(.*)$", line)
                    if m:
                        case[m.group(1)] = m.group(2).strip()
                        continue
                    if line.strip() == "" or line.lstrip().startswith("--"):
                        continue
                case["lines"].append(line)
                if line.rstrip().endswith(";"):
                    case["done"] = True
    for case in cases:
        case["query"] = "\n".join(case["lines"]).strip()
        if not case["query"]:
            sys.exit("case %s has no query" % case["id"])
    return cases


def ordered(query):
    """True when ORDER BY stands outside every parenthesis and quote."""
    depth, i, quote = 0, 0, None
    text = query
    while i < len(text):
        c = text[i]
        if quote:
            if c == "\\":
                i += 1
            elif c == quote:
                quote = None
        elif c in "'\"`":
            quote = c
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        elif depth == 0 and re.match(r"order\s+by\b", text[i:i + 40], re.I) and (i == 0 or not text[i - 1].isalnum()):
            return True
        i += 1
    return False


TIMESTAMP = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)(?:\.(\d+))?$")
FLOAT = re.compile(r"^[-+]?(\d+\.\d*|\.\d+|\d+[eE][-+]?\d+|\d+\.\d*[eE][-+]?\d+)$")
SPECIAL = {"inf": "inf", "infinity": "inf", "-inf": "-inf", "-infinity": "-inf", "nan": "nan"}


def normal(field, side):
    if side == "postgres" and field in ("t", "f"):
        return "true" if field == "t" else "false"
    m = TIMESTAMP.match(field)
    if m:
        fraction = (m.group(2) or "").rstrip("0")
        return m.group(1) + ("." + fraction if fraction else "")
    if field.lower() in SPECIAL:
        return SPECIAL[field.lower()]
    if FLOAT.match(field):
        value = float(field)
        if math.isfinite(value) and value == int(value):
            # Positional, with the shortest digits that read back as the value: what
            # lorvo prints for a whole Float, and PostgreSQL as `9.007199254740992e+15`.
            return format(decimal.Decimal(repr(value)).normalize(), "f")
        return "%.12g" % value
    return field


def answer(side, query):
    code, out, err = lorvo(query) if side == "ours" else psql(query)
    if code != 0:
        return None, first_line(err or out)
    return [[normal(f, side) for f in row] for row in rows_of(out)[1:]], None


def describe(rows, error):
    return "error: " + error if error is not None else "%d rows" % len(rows)


def main():
    only = re.compile(os.environ["ONLY"]) if os.environ.get("ONLY") else None
    cases = [c for c in read_cases() if not only or only.search(c["id"])]
    load_tables()
    agree = documented = faults = 0

    def both(case):
        return answer("ours", case["query"]) + answer("postgres", case["postgres"] or case["query"])

    jobs = int(os.environ.get("JOBS", "3"))
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(jobs, 1)) as pool:
        answers = list(pool.map(both, cases))
    for case, (ours, our_error, theirs, their_error) in zip(cases, answers):
        same = our_error is not None and their_error is not None
        if same:
            print("NOTE        %s: both refuse (ours: %s; postgres: %s)" % (case["id"], our_error, their_error))
        if our_error is None and their_error is None:
            if not ordered(case["query"]):
                ours, theirs = sorted(ours), sorted(theirs)
            same = ours == theirs
        if same:
            agree += 1
            if case["differs"]:
                print("NOTE        %s: documented as differing, but agrees" % case["id"])
            continue
        detail = "ours %s, postgres %s" % (describe(ours, our_error), describe(theirs, their_error))
        if our_error is None and their_error is None:
            for k in range(max(len(ours), len(theirs))):
                a = ours[k] if k < len(ours) else None
                b = theirs[k] if k < len(theirs) else None
                if a != b:
                    detail += "; row %d: ours %s, postgres %s" % (k + 1, a, b)
                    break
        if len(detail) > 400:
            detail = detail[:400] + "..."
        if case["differs"]:
            documented += 1
            print("DOCUMENTED  %s: %s (%s)" % (case["id"], detail, case["differs"]))
        else:
            faults += 1
            print("FAULT       %s: %s" % (case["id"], detail))
    print("%d cases: %d agree, %d documented differences, %d faults" % (len(cases), agree, documented, faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
