#!/bin/sh
# Runs one QtTest program of the Windows build under Wine and prints its
# report. Under Wine a QtTest program's own standard output is lost, so the
# report goes to a file, which is then printed; the exit code is the
# program's.
#   run_qtest.sh PROGRAM.exe RUNNER...    RUNNER: the build's emulator
set -u
exe=$1
shift
report=$(mktemp "${TMPDIR:-/tmp}/qtest-XXXXXX.txt")
"$@" "$exe" -o "Z:$report,txt"
rc=$?
cat "$report"
rm -f "$report"
exit "$rc"
