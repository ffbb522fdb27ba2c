#!/usr/bin/env bash
# Java threads reading one measurement at once (ThreadedReads of the natives'
# tests): runs of THREADS threads of READS reads each, on one session
# ("shared") or on a session each ("own"), in one virtual machine; prints
# each run's milliseconds, then the median, the largest and how many runs
# took over twice the median, and the lines the runs wrote to standard
# error (none expected).
#   bench/threaded_reads.sh [build folder] [threads] [reads] [runs] [shared|own]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
threads="${2:-4}"
reads="${3:-200}"
runs="${4:-100}"
mode="${5:-shared}"
junit=/usr/share/java/junit-platform-console-standalone.jar
jars="$build/varnek/varnekjava/varnekjava.jar:$build/tests/java/varnekjava_tests.jar:$junit"
errors="$(mktemp)"
trap 'rm -f "$errors"' EXIT
java -Djava.library.path="$build/varnek/varnekjava" \
  -Dvarnekjava.test.init="$build/drivers/sqlite/init/odsqlite-init" \
  -Dvarnekjava.test.driver="$build/drivers/sqlite" \
  -Dvarnekjava.test.baseModel="$PWD/data/asam_ods_base_model.htm" \
  -cp "$jars" com.quendrel.ods.ivrel.ThreadedReads "$threads" "$reads" "$runs" "$mode" 2>"$errors" | tail -n 1
echo "standard error: $(wc -l <"$errors") lines"
head -n 5 "$errors"
