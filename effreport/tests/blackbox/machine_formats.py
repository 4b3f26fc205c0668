#!/usr/bin/env python3
"""Reads effreport's CSV, TSV and JSON Lines back with Python's own csv and
json modules: every field, a job name with "," '"', a carriage return, a
tab or a line feed among them, comes back as written (one that begins as a
spreadsheet formula with a "'" before it), and every number as the same
double. With --summary, CSV and TSV are one table: every record has the
header's fields, and RECORD says what it is.

    machine_formats.py EFFREPORT WRITE_ROWS WORK_DIR
"""
import csv
import io
import json
import os
import shutil
import subprocess
import sys

effreport, write_rows, work_dir = sys.argv[1:4]

NAMES = ["plain", "a,b", 'say "hi"', "two\nlines", "cr\r\nlf", "tab\there", "", "caf\u00e9 \u20ac",
         '",\n"', '=HYPERLINK("http://x","y")', "+1+1", "-2+3", "@SUM(A1)", "\tx", "\rx"]
FIGURES = {"JOB_WALLTIME": 0.1, "JOB_CPU_HOURS": 1 / 3, "NCPUS_USED": 10 / 3, "CPU_EFF": 5 / 3,
           "MEM_REQUESTED_KB": 1e300, "MAX_MEM_USED_KB": 5e-324, "MEM_EFF": 0.0,
           "TIMELIMIT_HOURS": 2.5, "TIME_EFF": 0.04}
failures = []


def as_text(value):
    """A text field as CSV and TSV write it."""
    return "'" + value if value[:1] in ("=", "+", "-", "@", "\t", "\r") else value


def check(what, got, expected):
    if got != expected:
        failures.append(f"{what}: got {got!r}, expected {expected!r}")


def run(*args):
    done = subprocess.run(args, capture_output=True, check=False)
    if done.returncode != 0:
        sys.exit(f"{args} ended with status {done.returncode}: {done.stdout!r}")
    return done.stdout.decode("utf-8")


# The writers, on names that no listing line can hold (a line feed).
for fmt, delimiter in (("csv", ","), ("tsv", "\t")):
    rows = list(csv.DictReader(io.StringIO(run(write_rows, fmt, *NAMES), newline=""), delimiter=delimiter))
    check(f"{fmt} rows", len(rows), len(NAMES))
    for row, name in zip(rows, NAMES):
        check(f"{fmt} JOB_NAME", row["JOB_NAME"], as_text(name))
        check(f"{fmt} STATE", row["STATE"], "CANCELLED by 0")
        check(f"{fmt} START", row["START_DATE_AND_TIME"], "2026-12-16@21:03:43")
        for title, value in FIGURES.items():
            check(f"{fmt} {title}", float(row[title]), value)
lines = run(write_rows, "json", *NAMES).splitlines()
check("json rows", len(lines), len(NAMES))
for line, name in zip(lines, NAMES):
    row = json.loads(line)
    check("json job_name", row["job_name"], name)
    check("json ncpus_req", row["ncpus_req"], 2)
    for title, value in FIGURES.items():
        check(f"json {title.lower()}", row[title.lower()], value)

# The program, on a listing whose job names hold "," and '"' (and a "|",
# which goes to the one free-text column): the same records in each format.
shutil.rmtree(work_dir, ignore_errors=True)
os.makedirs(work_dir)
try:
    listing = os.path.join(work_dir, "listing.txt")
    with open(listing, "w", encoding="utf-8") as f:
        f.write("JobID|JobName|User|NCPUS|Start|Elapsed|Timelimit|State|ReqMem|AllocTRES|MaxRSS|TotalCPU|"
                "TRESUsageInTot|TRESUsageInMax\n"
                '5|say "hi", a|b|alice|2|2026-12-16T10:00:00|00:20:00|01:00:00|COMPLETED|1000M|cpu=2,gres/gpu=3||'
                '00:30:00||\n'
                '5.batch|batch||2|2026-12-16T10:00:00|00:20:00||COMPLETED||cpu=2,gres/gpu=3|1234K|00:30:00|'
                'gres/gpuutil=100|gres/gpumem=1.50G\n'
                '6|tab\there|bob|1|2026-12-16T11:00:00|00:10:00|UNLIMITED|FAILED|1G|cpu=1||00:05:00||\n'
                '6.0|"quoted"||1|2026-12-16T11:00:00|00:10:00||FAILED||cpu=1|4096K|00:05:00||\n'
                '7_1|=cmd|+carol|1|2026-12-16T12:00:00|00:10:00|01:00:00|COMPLETED|1G|||00:05:00||\n'
                '7_1.batch|-x||1|2026-12-16T12:00:00|00:10:00||COMPLETED|||2048K|00:05:00||\n')
    for view in ([], ["--jobs"], ["--jobs", "--summary"], ["--summary"]):
        by_format = {}
        for fmt, delimiter in (("csv", ","), ("tsv", "\t")):
            text = run(effreport, f"--format={fmt}", *view, listing)
            by_format[fmt] = list(csv.DictReader(io.StringIO(text, newline=""), delimiter=delimiter))
        by_format["json"] = []
        for line in run(effreport, "--format=json", *view, listing).splitlines():
            record = json.loads(line)
            if "summary" in record:
                # A summary's kind is CSV's RECORD; its key KEY.
                record["record"] = record.pop("summary")
                if record["key"] is None:
                    record["key"] = ""
            by_format["json"].append({k.upper(): v for k, v in record.items()})
        names = [row["JOB_NAME"] for row in by_format["json"] if "JOB_NAME" in row]
        check(f"{view} job names", names,
              ['say "hi", a|b', "tab\there", "=cmd"] if "--jobs" in view else ["batch", '"quoted"', "-x"])
        kinds = [row["RECORD"] for row in by_format["json"] if "RECORD" in row]
        check(f"{view} summaries", kinds, ["user", "user", "user", "array", "all"] if "--summary" in view else [])
        for fmt in ("csv", "tsv"):
            check(f"{view} {fmt} rows", len(by_format[fmt]), len(by_format["json"]))
            for row, json_row in zip(by_format[fmt], by_format["json"]):
                # One table: every record has every field, none more.
                check(f"{view} {fmt} fields", None in row or None in row.values(), False)
                if "RECORD" not in json_row:
                    check(f"{view} {fmt} RECORD", row["RECORD"], "job" if "--jobs" in view else "step")
                for title, value in json_row.items():
                    if title == "RECORD":
                        check(f"{view} {fmt} {title}", row[title], value)
                    elif isinstance(value, str):
                        check(f"{view} {fmt} {title}", row[title], as_text(value))
                    elif value is None:
                        check(f"{view} {fmt} {title}", row[title], "")
                    else:
                        check(f"{view} {fmt} {title}", float(row[title]), value)
finally:
    shutil.rmtree(work_dir, ignore_errors=True)

if failures:
    sys.exit("\n".join(failures))
print("machine formats read back whole")
