#!/usr/bin/env bash
# Cost of a whole run on three full-size hex dumps, written back as a hex dump:
#   - instructions per input byte, counted by callgrind over the whole process;
#   - wall time as a ratio to cat reading the same three files and writing a file of the
#     output's size (one cat of the inputs to /dev/null, then one cat of a file that size),
#     both timed in this run: hyperfine if installed (NO_HYPERFINE=1 skips it), else the
#     median of RUNS runs of each.
# Targets: at most 10 instructions per input byte, at most 3 times cat.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
runs=${RUNS:-31}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRITAPE_TESTS=OFF >/dev/null
# At most 8 jobs, and no more than the machine has.
jobs=$(($(nproc) < 8 ? $(nproc) : 8))
cmake --build "$build" -j "$jobs" --target tritape make_tapes >/dev/null
tool="$build/tritape"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/make_tapes" big-hex "$work"
inputs=("$work/read1.hex" "$work/read2.hex" "$work/read3.hex")
input_bytes=$(cat "${inputs[@]}" | wc -c)

valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    "$tool" "${inputs[@]}" "$work/out.hex" >/dev/null 2>"$work/callgrind.log"
instructions=$(awk '/^(summary|totals):/ {print $2; exit}' "$work/callgrind.out")
output_bytes=$(wc -c <"$work/out.hex")
head -c "$output_bytes" /dev/zero >"$work/sized"

tool_run="$tool ${inputs[*]} $work/out.hex >/dev/null"
cat_run="cat ${inputs[*]} >/dev/null && cat $work/sized >$work/cat.out"

# Runs the command $runs times through sh, whose start is not taken off (so the ratio reads
# a little low), and prints the median wall time in seconds.
median_seconds() {
    local times=()
    for _ in $(seq "$runs"); do
        local start end
        start=$(date +%s%N)
        sh -c "$1"
        end=$(date +%s%N)
        times+=("$(((end - start) / 1000))")
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END {printf "%.6f", a[int((NR + 1) / 2)] / 1e6}'
}

if [ "${NO_HYPERFINE:-}" != 1 ] && command -v hyperfine >/dev/null; then
    hyperfine --style none --warmup 3 --runs "$runs" --export-csv "$work/times.csv" \
        "$tool_run" "$cat_run" >/dev/null
    tool_s=$(awk -F, 'NR == 2 {print $4}' "$work/times.csv")
    cat_s=$(awk -F, 'NR == 3 {print $4}' "$work/times.csv")
    how="hyperfine, median of $runs"
else
    median_seconds "$tool_run" >/dev/null
    tool_s=$(median_seconds "$tool_run")
    cat_s=$(median_seconds "$cat_run")
    how="median of $runs runs"
fi

records=$("$tool" "${inputs[@]}" "$work/out.hex" |
    awk -v label="$work/out.hex" '$0 == label {found = 1} found && /^Num of Rec:/ {print $4; exit}')
awk -v ir="$instructions" -v in_bytes="$input_bytes" -v out_bytes="$output_bytes" -v records="$records" \
    -v tool_s="$tool_s" -v cat_s="$cat_s" -v how="$how" 'BEGIN {
    printf "input: 3 hex dumps, %d bytes; output: %d records, %d bytes\n", in_bytes, records, out_bytes
    printf "instructions: %d, %.2f per input byte (target <= 10)\n", ir, ir / in_bytes
    printf "wall time (%s): tool %.2f ms, cat %.2f ms, ratio %.2f (target <= 3)\n",
        how, tool_s * 1000, cat_s * 1000, tool_s / cat_s
}'
