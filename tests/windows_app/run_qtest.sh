#!/bin/sh
# Runs one QtTest program of the cross build under Wine and prints its
# report. Under Wine a QtTest program's own standard output is lost, so the
# report goes to a file, which is then printed; the exit code is the
# program's.
#   run_qtest.sh WINE_RUN PROGRAM.exe [ARGS...]
set -u
run=$1 exe=$2
shift 2
report=$(mktemp "${TMPDIR:-/tmp}/qtest-XXXXXX.txt")
"$run" "$exe" -o "Z:$report,txt" "$@"
rc=$?
cat "$report"
rm -f "$report"
exit "$rc"
