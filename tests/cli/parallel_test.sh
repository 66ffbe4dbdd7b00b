#!/bin/sh
# The README's recipe for large collections, run locally: its scan-job script,
# taken from the README as printed, run by GNU parallel with many files per
# job, a job log and --resume-failed; stopped part way and started again. The
# records of all the jobs' compressed files together must be exactly those of
# one zembrel-scan -r --json over the tree, each file's once.
# Usage: parallel_test.sh ZEMBREL_SCAN FIXTURES SCRATCH_DIR README
set -eu
tool=$1
fixtures=$2
scratch=$3
readme=$4

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
command -v parallel >/dev/null || fail "GNU parallel is missing (Debian package parallel)"
command -v jq >/dev/null || fail "jq is missing (Debian package jq)"

rm -rf "$scratch"
mkdir -p "$scratch/tree/a dir/deep" "$scratch/tree/b" "$scratch/tree/zz"
cd "$scratch"
PATH="$(dirname "$tool"):$PATH"
export PATH

# scan-job, from its code block in the README.
sed -n '/^#!\/bin\/bash$/{N; /\n# scan-job OUT FILE/{:more
p; n; /^```$/q; b more
}}' "$readme" >scan-job
head -n 2 scan-job | grep -q '^# scan-job OUT FILE' || fail "no scan-job script in $readme"
chmod +x scan-job

# 24 files: names, no names, odd paths, and the three last (in the sorted
# list) without names, so that the last job of three files exits 1 in
# zembrel-scan, which must not count as a failure.
cp "$fixtures/imports.bin" tree/imports.bin
cp "$fixtures/plain.txt" "tree/a dir/plain.txt"
printf '\0one.dll\0two.exe\0one.dll\0' >"tree/a dir/deep/names"
printf 'C:\\WINDOWS\\SYSTEM\\FOO.DLL\n' >tree/b/path.txt
cp "$tool" tree/b/zembrel-scan
for i in 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15; do
  printf '\0lib%s.so\0x%s.dll\0' "$i" "$i" >"tree/b/f $i"
done
printf 'nothing\n' >tree/b/tab"$(printf '\t')"name
for i in 1 2 3; do printf 'no names here\n' >tree/zz/none$i; done
find tree -type f -print0 | LC_ALL=C sort -z >paths.list
files=$(tr -cd '\0' <paths.list | wc -c)
[ "$files" -eq 24 ] || fail "expected 24 files, found $files"
jobs=8
mkdir out

# The README's command, run on this machine alone with one job at a time and
# three files a job, the jobs started slowly so that the run can be stopped
# part way: after three jobs have ended, SIGTERM lets the running job end
# and starts no other.
# It replaces the shell it runs in, so that $! of `recipe &` is parallel's.
recipe() {
  exec parallel --will-cite -0 -a paths.list -N 3 --joblog jobs.log --resume-failed "$@" \
    ./scan-job out/{#}.jsonl.gz {}
}
logged() { if [ -f jobs.log ]; then wc -l <jobs.log; else echo 0; fi; }
recipe -j1 --delay 0.5 &
pid=$!
tries=0
until [ "$(logged)" -ge 4 ]; do
  tries=$((tries + 1))
  [ "$tries" -lt 300 ] || fail "the first run logged no jobs"
  sleep 0.05
done
kill -TERM "$pid"
wait "$pid" || true
done_first=$(($(wc -l <jobs.log) - 1))
[ "$done_first" -lt "$jobs" ] || fail "the first run was not stopped part way ($done_first jobs)"
[ "$(find out -name '*.jsonl.gz' | wc -l)" -eq "$done_first" ] ||
  fail "the stopped run left $(ls out) for $done_first jobs"
echo "stopped after $done_first of $jobs jobs"

# Started again, with more jobs at a time, it runs only the rest.
(recipe -j2)
ran=$(awk -F'\t' 'NR > 1 { print $1 }' jobs.log | sort -n | tr '\n' ' ')
[ "$ran" = "1 2 3 4 5 6 7 8 " ] || fail "the job log holds the jobs $ran, not each of 1 to 8 once"
failed=$(awk -F'\t' 'NR > 1 && $7 != 0' jobs.log)
[ -z "$failed" ] || fail "jobs failed: $failed"
[ -z "$(find out -name '*.part')" ] || fail "half-written files were left: $(ls out)"
# The last job's three files have no names; zembrel-scan's 1 was no failure.
zcat out/8.jsonl.gz | jq -e -s 'length == 3 and all(.type == "summary" and .count == 0)' \
  >/dev/null || fail "the last job's records: $(zcat out/8.jsonl.gz)"

# The union of the jobs' records is one zembrel-scan -r --json of the tree.
zcat out/*.jsonl.gz | sort >merged.sorted
status=0
zembrel-scan -r --json tree >walked.jsonl || status=$?
[ "$status" -le 1 ] || fail "zembrel-scan -r --json ended with $status"
sort walked.jsonl >walked.sorted
if ! cmp -s merged.sorted walked.sorted; then
  diff merged.sorted walked.sorted >&2 || true
  fail "the jobs' records differ from zembrel-scan -r --json"
fi
summaries=$(zcat out/*.jsonl.gz | jq -s '[.[] | select(.type == "summary")] | length')
[ "$summaries" -eq 24 ] || fail "expected 24 summaries, found $summaries"
# The README's query finds the file that names foo.dll.
found=$(zcat out/*.jsonl.gz |
  jq -r 'select(.type == "name" and (.name | test("(^|[\\\\/])foo\\.dll$"; "i"))) | .path')
[ "$found" = tree/b/path.txt ] || fail "the foo.dll query found: $found"
echo "same $(wc -l <walked.jsonl) records from the resumed jobs and from -r"
