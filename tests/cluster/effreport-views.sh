#!/usr/bin/env bash
# effreport's views of real jobs whose steps have several tasks: a -n2 step,
# a step over two nodes (-N2 -n4), an array, a heterogeneous job and a job
# named with a "|", a "," and a '"' (which sacct prints as a "`"), each task
# holding a known amount of memory. The listing is the README's recommended
# command, from the test's start; every view (the rows per step and per job,
# the summaries, CSV, TSV and JSON Lines) is checked against figures computed
# here from the raw accounting (sacct --noconvert): each step's memory is the
# sum of its tasks' peaks. Two jobs hold GPUs of node n2 (a count, no
# devices): their GPUs and GPU-hours come from AllocTRES, their GPU use is
# not gathered (empty, never 0); a step of one holds none (--gres=none).
# --sort and --top are checked on the same listing.
#
#   effreport-views.sh EFFREPORT [SAVE_DIR]
#
# With SAVE_DIR the listings and every view are kept there.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=testlib.sh
source "$(dirname "$0")/testlib.sh"

EFFREPORT=${1:?the effreport binary}
SAVE_DIR=${2:-}
readonly COLUMNS_ARG=JobID,User,NCPUS,Start,Elapsed,Timelimit,State,ReqMem,AllocTRES,MaxRSS,TotalCPU,TRESUsageInTot,TRESUsageInMax,JobName
readonly RAW_COLUMNS=JobID,User,NCPUS,ElapsedRaw,TotalCPU,ReqMem,AllocTRES,MaxRSS,TRESUsageInTot,TRESUsageInMax,TimelimitRaw,State,NTasks,JobName

UseCluster
[[ $(ClusterInfo ACCOUNTING) == 1 ]] || Skip "the test cluster runs without accounting"
(($(NodeCpus) >= 2)) || Skip "node n1 has fewer than 2 CPUs"
command -v python3 >/dev/null || Skip "python3 is not installed (scripts/install-deps --all)"
since=$(AccountingSince)

# work.pl MIB SECONDS: holds MIB MiB in a string while burning CPU for
# SECONDS. (Perl's own pages add about 5 MiB.)
cat >"$SCRATCH/work.pl" <<'EOF'
#!/usr/bin/perl
use strict;
my ($mib, $seconds) = @ARGV;
my $memory = "x" x ($mib * 1048576);
my $end = time + $seconds;
1 while time < $end;
EOF
chmod +x "$SCRATCH/work.pl"
work=$SCRATCH/work.pl

# MiB touched per task by the srun step of each job, by JobID.
declare -A TOUCHED_MIB TASKS
Submit() {
  local mib=$1 tasks=$2 id
  shift 2
  id=$(sbatch --parsable -o /dev/null "$@")
  id=${id%%;*}
  TOUCHED_MIB[$id]=$mib
  TASKS[$id]=$tasks
  echo "job $id: sbatch $*"
}
Submit 30 2 -p debug -n2 --mem-per-cpu=100M -t 10 -J 'multi|2,"x"' --wrap "srun $work 30 3"
Submit 20 4 -p pair -N2 -n4 --mem-per-cpu=60M -t 5 --wrap "srun $work 20 3"
Submit 0 1 -p debug --array=1-2 --mem=64M -t 3 --wrap "$work 20 3"
cat >"$SCRATCH/het.sh" <<EOF
#!/bin/bash
srun --het-group=0 $work 16 2
srun --het-group=1 $work 24 2
EOF
Submit 0 1 -p debug -n1 --mem=50M -t 4 : -p pair -n1 --mem=40M "$SCRATCH/het.sh"
Submit 0 1 -p debug --mem=32M --wrap "$work 10 2"
Submit 0 1 -p pair -w n2 --gres=gpu:2 --mem=64M -t 5 -J gpu2 --wrap "srun $work 10 2; srun --gres=none $work 5 2"
Submit 0 1 -p pair -w n2 --gpus=1 --mem=48M -t 4 -J gpu1 --wrap "srun $work 10 2"

# Finished jobs reach the accounting a few seconds after they end.
deadline=$((SECONDS + 150))
until [[ $(sacct -a -n -X -S "$since" -o State | grep -c COMPLETED) == 9 &&
  $(sacct -a -n -S "$since" -o State | grep -cE 'RUNNING|PENDING|COMPLETING') == 0 ]]; do
  ((SECONDS < deadline)) || Fail "the jobs did not all end in sacct within 150 s: $(sacct -a -S "$since")"
  sleep 1
done

Sacct() { env -u SLURM_TIME_FORMAT sacct --allusers --starttime "$since" --parsable2 "$@"; }
Sacct --noconvert --format="$COLUMNS_ARG" >"$SCRATCH/listing.txt"
Sacct --noconvert --format="$RAW_COLUMNS" >"$SCRATCH/raw.txt"
Sacct -X --noconvert --format="$COLUMNS_ARG" >"$SCRATCH/listing-X.txt"
echo "== sacct --parsable2 --noconvert --format=$COLUMNS_ARG"
cat "$SCRATCH/listing.txt"
echo "== sacct --parsable2 --noconvert --format=$RAW_COLUMNS"
cat "$SCRATCH/raw.txt"

# Every view; each must end with status 0 and write OUTPUT as stdout.
views=(table jobs summary jobs-summary csv tsv json jobs-json summary-json jobs-summary-csv sorted top)
declare -A VIEW_ARGS=(
  [table]="" [jobs]="--jobs" [summary]="--summary" [jobs-summary]="--jobs --summary"
  [csv]="--format=csv" [tsv]="--format=tsv" [json]="--format=json" [jobs-json]="--jobs --format=json"
  [summary-json]="--summary --format=json" [jobs-summary-csv]="--jobs --summary --format=csv"
  [sorted]="--jobs --summary --format=json --sort=gpu_hours"
  [top]="--summary --format=json --sort=unused_cpu_hours --top=3"
)
for view in "${views[@]}"; do
  read -r -a args <<<"${VIEW_ARGS[$view]}"
  status=0
  "$EFFREPORT" "${args[@]}" "$SCRATCH/listing.txt" "$SCRATCH/$view.file" >"$SCRATCH/$view.out" || status=$?
  echo "== effreport ${args[*]} (status $status)"
  cat "$SCRATCH/$view.out"
  [[ $status == 0 ]] || Fail "effreport ${args[*]} exited with $status"
  cmp -s "$SCRATCH/$view.out" "$SCRATCH/$view.file" || Fail "effreport ${args[*]}: OUTPUT differs from stdout"
done

# The command as the README gives it, sacct straight into "effreport -".
status=0
Sacct --noconvert --format="$COLUMNS_ARG" | "$EFFREPORT" - >"$SCRATCH/piped.out" || status=$?
[[ $status == 0 ]] || Fail "sacct | effreport -: status $status"
cmp -s "$SCRATCH/piped.out" "$SCRATCH/table.out" || Fail "sacct | effreport -: not the report of the saved listing"

# A listing of job lines only says that the steps are missing.
status=0
"$EFFREPORT" "$SCRATCH/listing-X.txt" >"$SCRATCH/X.out" || status=$?
echo "== effreport on sacct -X (status $status)"
cat "$SCRATCH/X.out"
echo
[[ $status == 255 ]] || Fail "a listing of sacct -X: status $status"
grep -q 'sacct without -X' "$SCRATCH/X.out" || Fail "a listing of sacct -X: no word of its steps"

if [[ -n $SAVE_DIR ]]; then
  cp "$SCRATCH/listing.txt" "$SAVE_DIR/sacct-views.txt"
  cp "$SCRATCH"/raw.txt "$SCRATCH"/listing-X.txt "$SCRATCH"/*.out "$SAVE_DIR/"
fi

touched=$(for id in "${!TOUCHED_MIB[@]}"; do echo "$id ${TOUCHED_MIB[$id]} ${TASKS[$id]}"; done)
python3 - "$SCRATCH" "$touched" <<'EOF'
import csv, io, json, math, re, sys
from fractions import Fraction

scratch, touched_text = sys.argv[1], sys.argv[2]
failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what)


def near(a, b):
    if a is None or b is None:
        return a is None and b is None
    return math.isclose(a, b, rel_tol=1e-9, abs_tol=1e-12)


def size_kb(text):
    m = re.fullmatch(r"([0-9.]+)([KMGTP]?)[nc]?", text)
    if not m:
        raise ValueError("size " + text)
    return float(m.group(1)) * {"": 1 / 1024, "K": 1, "M": 1024, "G": 1024**2, "T": 1024**3, "P": 1024**4}[m.group(2)]


def hours(text):
    days, rest = (text.split("-", 1) + [None])[:2] if "-" in text else ("0", text)
    parts = rest.split(":")
    if len(parts) == 3:
        h, m, s = int(parts[0]), int(parts[1]), float(parts[2])
    else:
        h, m, s = 0, int(parts[0]), float(parts[1])
    return ((24.0 * int(days) + h) + m / 60.0) + s / 3600.0


# The raw accounting: one record per line, steps completed from their job
# line (User, ReqMem, TimelimitRaw, and the memory held when AllocTRES
# names none).
lines = open(scratch + "/raw.txt").read().splitlines()
titles = lines[0].split("|")
raw = []
job = None
for line in lines[1:]:
    fields = line.split("|")
    if len(fields) > len(titles):  # a "|" in the last column, JobName
        fields = fields[: len(titles) - 1] + ["|".join(fields[len(titles) - 1 :])]
    r = dict(zip(titles, fields))
    if "." not in r["JobID"]:
        job = r
    elif not r["JobID"].startswith(job["JobID"] + "."):
        fail("step %s after job %s" % (r["JobID"], job["JobID"]))
    for key in ("User", "ReqMem", "TimelimitRaw"):
        if r[key] == "":
            r[key] = job[key]
    held = re.search(r"(?:^|,)mem=([^,]*)", r["AllocTRES"])
    r["Held"] = held.group(1) if held else job.get("Held", "")
    # The GPUs held: a step's blank AllocTRES is its job's.
    r["GPUs"] = r["AllocTRES"] if r["AllocTRES"] or "." not in r["JobID"] else job["AllocTRES"]
    raw.append(r)


def entry(tres, name):
    m = re.search(r"(?:^|,)" + re.escape(name) + r"=([^,]*)", tres)
    return m.group(1) if m else None


def gpus(tres):
    if tres == "":
        return None
    untyped = entry(tres, "gres/gpu")
    if untyped is not None:
        return int(untyped)
    return sum(int(n) for n in re.findall(r"(?:^|,)gres/gpu:[^=,]+=([0-9]+)", tres))


def record(r):
    wall = int(r["ElapsedRaw"]) / 3600.0
    cpu = hours(r["TotalCPU"])
    ncpus = int(r["NCPUS"])
    # The memory the job or step held: AllocTRES's mem=, else ReqMem.
    req = size_kb(r["Held"] or r["ReqMem"])
    mem = re.search(r"(?:^|,)mem=([^,]*)", r["TRESUsageInTot"])
    used = size_kb(mem.group(1)) if mem else (size_kb(r["MaxRSS"]) if r["MaxRSS"] else 0.0)
    limit = None if r["TimelimitRaw"] in ("", "UNLIMITED", "Partition_Limit") else int(r["TimelimitRaw"]) / 60.0
    ncpus_used = cpu / wall if wall > 0 else 0.0
    held_gpus = gpus(r["GPUs"])
    util = entry(r["TRESUsageInTot"], "gres/gpuutil")
    busy = float(util) / 100 if util is not None else None
    gpu_mem = entry(r["TRESUsageInMax"], "gres/gpumem")
    return {
        "slurm_jobid": r["JobID"],
        "username": r["User"],
        "job_walltime": wall,
        "job_cpu_hours": cpu,
        "ncpus_req": ncpus,
        "ncpus_used": ncpus_used,
        "cpu_eff": ncpus_used / ncpus if ncpus > 0 else 0.0,
        "mem_requested_kb": req,
        "max_mem_used_kb": used,
        "mem_eff": used / req if req > 0 else 0.0,
        "state": r["State"],
        "timelimit_hours": limit,
        "time_eff": wall / limit if limit else None,
        "job_name": r["JobName"],
        "gpus": held_gpus,
        "gpu_hours": held_gpus * wall if held_gpus is not None else None,
        "gpu_util": busy / held_gpus if busy is not None and held_gpus else None,
        "gpu_mem_max_kb": size_kb(gpu_mem) if gpu_mem is not None else None,
        "busy": busy,
        "seconds": int(r["ElapsedRaw"]),
    }


steps = [record(r) for r in raw if r["MaxRSS"] != ""]
jobs = []
for r in raw:
    if "." not in r["JobID"]:
        jobs.append(record(r))
        jobs[-1]["steps"] = 0
        jobs[-1]["busy_hours"] = None
    elif r["MaxRSS"] != "":
        step = record(r)
        j = jobs[-1]
        j["max_mem_used_kb"] = step["max_mem_used_kb"] if j["steps"] == 0 else max(j["max_mem_used_kb"], step["max_mem_used_kb"])
        j["steps"] += 1
        if step["busy"] is not None:
            j["busy_hours"] = (j["busy_hours"] or 0.0) + step["busy"] * step["job_walltime"]
        if step["gpu_mem_max_kb"] is not None:
            j["gpu_mem_max_kb"] = max(j["gpu_mem_max_kb"] or 0.0, step["gpu_mem_max_kb"])
jobs = [j for j in jobs if j["steps"] > 0]
for j in jobs:
    j["mem_eff"] = j["max_mem_used_kb"] / j["mem_requested_kb"] if j["mem_requested_kb"] > 0 else 0.0
    j["gpu_util"] = j["busy_hours"] / j["gpu_hours"] if j["busy_hours"] is not None and j["gpu_hours"] else None
    # The limits that would have fitted: 20 % more, up to whole minutes and
    # whole MiB (at least one of each).
    minutes = max(1, -(-j["seconds"] * 6 // (5 * 60)))
    j["suggested_time"] = ("%d-" % (minutes // 1440) if minutes >= 1440 else "") + "%02d:%02d:00" % (minutes // 60 % 24 if minutes >= 1440 else minutes // 60, minutes % 60)
    j["suggested_mem_kb"] = max(1, math.ceil(Fraction(j["max_mem_used_kb"]) * 6 / 5 / 1024)) * 1024
    del j["steps"], j["busy_hours"]
for row in steps + jobs:
    del row["busy"], row["seconds"]

# The memory of each multi-task step is at least its tasks' strings, and not
# much more (perl's own pages, 16 MiB a task at most).
for line in touched_text.splitlines():
    job_id, mib, tasks = line.split()
    if mib == "0":
        continue
    step = next((s for s in steps if s["slurm_jobid"] == job_id + ".0"), None)
    if step is None:
        fail("no step %s.0" % job_id)
        continue
    want = int(mib) * 1024 * int(tasks)
    if not want <= step["max_mem_used_kb"] <= want + 16 * 1024 * int(tasks):
        fail("%s.0: %s KB for %s tasks of %s MiB" % (job_id, step["max_mem_used_kb"], tasks, mib))
    maxrss = size_kb(next(r for r in raw if r["JobID"] == job_id + ".0")["MaxRSS"])
    print("%s.0: %d tasks of %s MiB: memory %.0f KB (MaxRSS %.0f KB)" % (job_id, int(tasks), mib, step["max_mem_used_kb"], maxrss))


def summaries(jobs):
    def over(group):
        s = {"jobs": len(group)}
        s["reserved_cpu_hours"] = sum(j["job_walltime"] * j["ncpus_req"] for j in group)
        s["used_cpu_hours"] = sum(j["job_cpu_hours"] for j in group)
        s["cpu_eff"] = s["used_cpu_hours"] / s["reserved_cpu_hours"] if s["reserved_cpu_hours"] > 0 else None
        mem = [j["mem_eff"] for j in group if j["mem_requested_kb"] > 0]
        s["mem_eff_min"] = min(mem) if mem else None
        s["mem_eff_mean"] = sum(mem) / len(mem) if mem else None
        s["mem_eff_max"] = max(mem) if mem else None
        times = [j["time_eff"] for j in group if j["timelimit_hours"] is not None]
        s["time_eff_mean"] = sum(times) / len(times) if times else None
        s["unused_cpu_hours"] = s["reserved_cpu_hours"] - s["used_cpu_hours"]
        limited = [j for j in group if j["timelimit_hours"] is not None]
        s["unused_limit_hours"] = sum((j["timelimit_hours"] - j["job_walltime"]) * j["ncpus_req"] for j in limited) if limited else None
        held = [j for j in group if j["gpu_hours"] is not None]
        s["gpu_hours"] = sum(j["gpu_hours"] for j in held) if held else None
        used = [j for j in group if j["gpu_util"] is not None]
        known = sum(j["gpu_hours"] for j in used)
        s["gpu_util"] = sum(j["gpu_util"] * j["gpu_hours"] for j in used) / known if used else None
        s["unused_gpu_hours"] = sum(j["gpu_hours"] * (1 - j["gpu_util"]) for j in used) if used else None
        return s

    out = []
    for kind, key_of in (("user", lambda j: j["username"]), ("array", lambda j: j["slurm_jobid"].split("_")[0] if "_" in j["slurm_jobid"] else None)):
        keys = []
        for j in jobs:
            k = key_of(j)
            if k is not None and k not in keys:
                keys.append(k)
        for k in keys:
            out.append(dict(summary=kind, key=k, **over([j for j in jobs if key_of(j) == k])))
    out.append(dict(summary="all", key=None, **over(jobs)))
    return out


NUMBERS = ("job_walltime", "job_cpu_hours", "ncpus_req", "ncpus_used", "cpu_eff", "mem_requested_kb",
           "max_mem_used_kb", "mem_eff", "timelimit_hours", "time_eff", "jobs", "reserved_cpu_hours",
           "used_cpu_hours", "mem_eff_min", "mem_eff_mean", "mem_eff_max", "time_eff_mean", "gpus", "gpu_hours",
           "gpu_util", "gpu_mem_max_kb", "suggested_mem_kb", "unused_cpu_hours", "unused_limit_hours",
           "unused_gpu_hours")


def compare(view, got, want):
    if len(got) != len(want):
        fail("%s: %d records, want %d" % (view, len(got), len(want)))
    for g, w in zip(got, want):
        name = w.get("slurm_jobid", w.get("key"))
        for key, value in w.items():
            if key not in g:
                fail("%s %s: no %s" % (view, name, key))
            elif key in NUMBERS:
                if not near(g[key], value):
                    fail("%s %s: %s %r, want %r" % (view, name, key, g[key], value))
            elif g[key] != value:
                fail("%s %s: %s %r, want %r" % (view, name, key, g[key], value))


def json_lines(view):
    return [json.loads(line) for line in open("%s/%s.out" % (scratch, view)).read().splitlines()]


compare("json", json_lines("json"), steps)
compare("jobs-json", json_lines("jobs-json"), jobs)
got = json_lines("summary-json")
compare("summary-json rows", [g for g in got if "summary" not in g], steps)
compare("summary-json", [g for g in got if "summary" in g], summaries(jobs))
print("json: %d step rows, %d job rows, %d summaries checked" % (len(steps), len(jobs), len(summaries(jobs))))

# The GPU jobs: AllocTRES names their GPUs (two, one), the --gres=none
# step none; SLURM 22.05 gathers no GPU use, so that is not known.
gpu_jobs = [j for j in jobs if j["job_name"] in ("gpu1", "gpu2")]
if sorted(j["gpus"] for j in gpu_jobs) != [1, 2]:
    fail("GPU jobs: gpus %s" % [j["gpus"] for j in gpu_jobs])
gpu2 = next((j["slurm_jobid"] for j in gpu_jobs if j["job_name"] == "gpu2"), None)
held = {s["slurm_jobid"]: s["gpus"] for s in steps if gpu2 and s["slurm_jobid"].startswith(gpu2 + ".")}
if held != {gpu2 + ".batch": 2, gpu2 + ".0": 2, gpu2 + ".1": 0}:
    fail("the steps of the job of two GPUs hold %s" % held)
if any(j["gpu_util"] is not None for j in jobs):
    fail("GPU use known where SLURM 22.05 gathers none")
print("GPUs: %s" % [(j["slurm_jobid"], j["gpus"], j["gpu_hours"]) for j in gpu_jobs])


def ordered(records, field, top):
    """Largest first by field (none last, ties in their order), the first top of each group."""
    keyed = [r for r in records if field in r]
    if keyed:
        records = sorted(records, key=lambda r: (r[field] is None, -(r[field] or 0)))
    return records[:top] if top else records


def sorted_view(rows, sums, field, top=None):
    groups = [ordered(rows, field, top)]
    for kind in ("user", "array"):
        groups.append(ordered([s for s in sums if s["summary"] == kind], field, top))
    groups.append([s for s in sums if s["summary"] == "all"])
    return [r for g in groups for r in g]


got = json_lines("sorted")
compare("sorted", got, sorted_view(jobs, summaries(jobs), "gpu_hours"))
got = json_lines("top")
compare("top", got, sorted_view(steps, summaries(jobs), "unused_cpu_hours", 3))
print("--sort, --top: %d and %d records checked" % (len(json_lines("sorted")), len(got)))

TITLES = ["SLURM_JOBID", "USERNAME", "START_DATE_AND_TIME", "JOB_WALLTIME", "JOB_CPU_HOURS", "NCPUS_REQ",
          "NCPUS_USED", "CPU_EFF", "MEM_REQUESTED_KB", "MAX_MEM_USED_KB", "MEM_EFF"]

# CSV and TSV: RECORD, then the JSON rows' fields, the titles in upper
# case; names with "|", "," and '"' come back whole.
for view, dialect in (("csv", "excel"), ("tsv", "excel-tab")):
    records = list(csv.reader(io.StringIO(open("%s/%s.out" % (scratch, view), newline="").read()), dialect))
    header, rows = records[0], records[1:]
    if header[0] != "RECORD" or header[1:12] != TITLES:
        fail("%s: header %s" % (view, header))
    if any(row[0] != "step" for row in rows):
        fail("%s: RECORD other than step" % view)
    as_json = [dict(zip([h.lower() for h in header], row)) for row in rows]
    for row in as_json:
        for key in NUMBERS:
            if key in row:
                row[key] = float(row[key]) if row[key] != "" else None
    compare(view, as_json, steps)
print("csv, tsv: %d rows each checked" % len(steps))

# One table: every record has the header's fields; RECORD names the job
# rows and the summaries.
records = list(csv.reader(io.StringIO(open(scratch + "/jobs-summary-csv.out", newline="").read())))
if any(len(r) != len(records[0]) for r in records):
    fail("jobs-summary-csv: records of other than %d fields" % len(records[0]))
kinds = [r[0] for r in records[1:]]
if kinds != ["job"] * len(jobs) + [s["summary"] for s in summaries(jobs)]:
    fail("jobs-summary-csv: records %s" % kinds)

# The table: a row per step with a MaxRSS (per job with --jobs), its
# memory as the JSON view's to two decimals; the summaries after a blank
# line and their titles.
for view in ("summary", "jobs-summary"):
    text = open("%s/%s.out" % (scratch, view)).read()
    tail = text.split("\n\n", 1)[1].splitlines() if "\n\n" in text else []
    if len(tail) != len(summaries(jobs)) + 1 or [t.split()[0] for t in tail[1:]] != [s["summary"] for s in summaries(jobs)]:
        fail("%s: summaries %s" % (view, tail))
for view, want in (("table", steps), ("jobs", jobs)):
    rows = open("%s/%s.out" % (scratch, view)).read().splitlines()[1:]
    if len(rows) != len(want):
        fail("%s: %d rows, want %d" % (view, len(rows), len(want)))
    for row, w in zip(rows, want):
        words = row.split()
        if words[0] != w["slurm_jobid"] or words[-2] != "%.2f" % w["max_mem_used_kb"]:
            fail("%s: row %s, want %s with %.2f KB" % (view, row, w["slurm_jobid"], w["max_mem_used_kb"]))
print("table: %d step rows, %d job rows checked" % (len(steps), len(jobs)))
sys.exit(1 if failures else 0)
EOF
echo "PASS"
