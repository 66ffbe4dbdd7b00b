#!/bin/sh
# The README's recipe for many cores and many machines, run locally: GNU
# parallel starts one zembrel-scan --json per file, and the merged JSON Lines
# must hold exactly the records of one zembrel-scan -r --json over the tree.
# Usage: parallel_test.sh ZEMBREL_SCAN FIXTURES SCRATCH_DIR
set -eu
tool=$1
fixtures=$2
scratch=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
command -v parallel >/dev/null || fail "GNU parallel is missing (Debian package parallel)"

rm -rf "$scratch"
mkdir -p "$scratch/tree/a dir/deep" "$scratch/tree/b"
cp "$fixtures/imports.bin" "$scratch/tree/imports.bin"
cp "$fixtures/plain.txt" "$scratch/tree/a dir/plain.txt"
printf '\0one.dll\0two.exe\0one.dll\0' >"$scratch/tree/a dir/deep/names"
printf 'C:\\WINDOWS\\SYSTEM\\FOO.DLL\n' >"$scratch/tree/b/path.txt"
cp "$tool" "$scratch/tree/b/zembrel-scan"
cd "$scratch"

# zembrel-scan exits 1 for a file without names: that is no failure here.
find tree -type f -print0 |
  parallel --will-cite -0 -j2 "'$tool' --json {} || [ \$? -eq 1 ]" >merged.jsonl
"$tool" -r --json tree >walked.jsonl || [ $? -eq 1 ]

# The order of the files differs; within a file, records keep their order.
[ -s walked.jsonl ] || fail "zembrel-scan -r --json printed nothing"
sort merged.jsonl >merged.sorted
sort walked.jsonl >walked.sorted
if ! cmp -s merged.sorted walked.sorted; then
  diff merged.sorted walked.sorted >&2 || true
  fail "the merged records differ from zembrel-scan -r --json"
fi
summaries=$(grep -c '"type":"summary"' walked.jsonl)
[ "$summaries" -eq 5 ] || fail "expected 5 summaries, found $summaries"
echo "same $(wc -l <walked.jsonl) records from parallel and from -r"
