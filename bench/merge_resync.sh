#!/bin/sh
# Instructions of whole runs of the tool under callgrind: three reads on which every merge step
# resynchronises, against three identical reads of the same size. The target is a ratio of at
# most 1.2, which holds only when the searches of a resynchronisation are lookups.
#
#   bench/merge_resync.sh [BUILD_DIR]    (default build-bench, a release build of its own)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-bench"}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRITAPE_TESTS=OFF >/dev/null
# At most 8 jobs, and no more than the machine has.
jobs=$(($(nproc) < 8 ? $(nproc) : 8))
cmake --build "$build" -j "$jobs" --target tritape make_tapes >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints the instruction total of one whole run on the three reads in DIR.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
        "$build/tritape" "$1/read1.cas" "$1/read2.cas" "$1/read3.cas" "$1/out.cas" \
        >/dev/null 2>"$work/valgrind.log"
    sed -n 's/^summary: *//p' "$work/callgrind.out"
}

for kind in resync identical; do
    mkdir "$work/$kind"
    "$build/make_tapes" "$kind" "$work/$kind"
done
resync=$(instructions "$work/resync")
identical=$(instructions "$work/identical")
echo "resync:    $resync instructions"
echo "identical: $identical instructions"
awk -v r="$resync" -v i="$identical" 'BEGIN { printf "ratio:     %.3f (target at most 1.2)\n", r / i }'
