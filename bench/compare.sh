#!/usr/bin/env bash
# The performance record's workloads on two builds in one session: an earlier revision and the
# tree as it stands. For each workload and build:
#   - instructions of the whole process (valgrind --tool=callgrind) and per input byte; the
#     start-up (the instructions of `tritape --version`: loading the libraries, the C++
#     runtime) is also taken off, for the per-byte figure of the work itself;
#   - wall time against cat reading the same inputs and then writing a file of the output's
#     size, timed in ROUNDS rounds (default 9), each round timing cat, the earlier build and
#     this one in turn with hyperfine (3 runs each); the medians over the rounds of each time
#     and of each ratio to that round's cat;
#   - peak resident memory (/usr/bin/time -v), the median of 5 runs.
# Then the resynchronisation worst case against identical reads, both builds.
#
#   bench/compare.sh [REVISION] [ROUNDS]     (REVISION default main)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
revision=${1:-main}
rounds=${2:-9}
for tool in valgrind hyperfine /usr/bin/time git python3; do
    command -v "$tool" >/dev/null || { echo "bench/compare.sh needs $tool" >&2; exit 1; }
done
jobs=$(($(nproc) < 6 ? $(nproc) : 6))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/before"
git -C "$root" archive "$revision" | tar -x -C "$work/before"
for side in before after; do
    src=$([ "$side" = before ] && echo "$work/before" || echo "$root")
    cmake -S "$src" -B "$work/build-$side" -DCMAKE_BUILD_TYPE=Release -DTRITAPE_TESTS=OFF >/dev/null
    cmake --build "$work/build-$side" -j "$jobs" --target tritape make_tapes >/dev/null
done
before="$work/build-before/tritape"
after="$work/build-after/tritape"

for kind in big-hex big-cas resync identical demo full; do
    mkdir "$work/$kind"
    "$work/build-after/make_tapes" "$kind" "$work/$kind" >/dev/null
done
truncate -s 1G "$work/huge.hex"

instructions() {  # tool out inputs... -> whole-process instruction count
    local tool=$1 out=$2
    shift 2
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$tool" "$@" "$out" \
        >/dev/null 2>"$work/valgrind.log"
    sed -n 's/^summary: *//p' "$work/cg.out"
}

peak_mib() {  # tool out inputs... -> median peak resident set of 5 runs, MiB
    local tool=$1 out=$2
    shift 2
    for _ in 1 2 3 4 5; do
        /usr/bin/time -v "$tool" "$@" "$out" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}'
    done | sort -n | awk '{a[NR] = $1} END {printf "%.2f", a[3] / 1024}'
}

# Rounds of cat, before and after, each timed by hyperfine; prints "cat_ms before_ms after_ms
# before_ratio after_ratio", each the median over the rounds.
times() {  # out inputs...
    local out=$1
    shift
    "$after" "$@" "$out" >/dev/null 2>&1
    head -c "$(wc -c <"$out")" /dev/zero >"$work/sized"
    : >"$work/rounds.txt"
    for _ in $(seq "$rounds"); do
        hyperfine --style none --warmup 1 --runs 3 --export-json "$work/round.json" \
            "cat $* >/dev/null && cat $work/sized >$work/cat.out" \
            "$before $* $out >/dev/null 2>&1" "$after $* $out >/dev/null 2>&1" >/dev/null 2>&1
        python3 -c 'import json, sys
r = json.load(open(sys.argv[1]))["results"]
print(" ".join(str(x["median"]) for x in r))' "$work/round.json" >>"$work/rounds.txt"
    done
    python3 -c 'import statistics, sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1])]
med = lambda xs: statistics.median(xs)
print("%.2f %.2f %.2f %.2f %.2f" % (med([r[0] for r in rows]) * 1000, med([r[1] for r in rows]) * 1000,
      med([r[2] for r in rows]) * 1000, med([r[1] / r[0] for r in rows]), med([r[2] / r[0] for r in rows])))' \
        "$work/rounds.txt"
}

start_before=$(valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$before" --version \
    >/dev/null 2>"$work/valgrind.log" && sed -n 's/^summary: *//p' "$work/cg.out")
start_after=$(valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$after" --version \
    >/dev/null 2>"$work/valgrind.log" && sed -n 's/^summary: *//p' "$work/cg.out")
echo "start-up (tritape --version), instructions: before $start_before, after $start_after;" \
    "peak MiB: before $(peak_mib "$before" --version), after $(peak_mib "$after" --version)"
echo
printf '%-28s %11s | %11s %6s %6s %7s %7s %6s | %11s %6s %6s %7s %7s %6s | %7s\n' workload "input bytes" \
    "before ir" "/byte" "-start" "ms" "x cat" "MiB" "after ir" "/byte" "-start" "ms" "x cat" "MiB" "cat ms"
row() {  # name out inputs...
    local name=$1 out=$2
    shift 2
    local bytes ir_b ir_a peak_b peak_a
    bytes=$(cat "$@" | wc -c)
    ir_b=$(instructions "$before" "$out" "$@")
    ir_a=$(instructions "$after" "$out" "$@")
    peak_b=$(peak_mib "$before" "$out" "$@")
    peak_a=$(peak_mib "$after" "$out" "$@")
    set -- $(times "$out" "$@") "$bytes"
    awk -v n="$name" -v b="$bytes" -v ib="$ir_b" -v ia="$ir_a" -v sb="$start_before" -v sa="$start_after" \
        -v c="$1" -v tb="$2" -v ta="$3" -v rb="$4" -v ra="$5" -v pb="$peak_b" -v pa="$peak_a" 'BEGIN {
        printf "%-28s %11d | %11d %6.2f %6.2f %7.2f %7.2f %6.2f | %11d %6.2f %6.2f %7.2f %7.2f %6.2f | %7.2f\n",
            n, b, ib, ib / b, (ib - sb) / b, tb, rb, pb, ia, ia / b, (ia - sa) / b, ta, ra, pa, c }'
    echo "$ir_b $ir_a" >"$work/$name.ir"
}
h="$work/big-hex" c="$work/big-cas" r="$work/resync" i="$work/identical" d="$work/demo" f="$work/full"
row "hex 3 x 512 x 2048" "$h/out.hex" "$h/read1.hex" "$h/read2.hex" "$h/read3.hex"
row "cas 3 x 512 x 2048" "$c/out.cas" "$c/read1.cas" "$c/read2.cas" "$c/read3.cas"
row "resync worst case (cas)" "$r/out.cas" "$r/read1.cas" "$r/read2.cas" "$r/read3.cas"
row "identical reads, same size" "$i/out.cas" "$i/read1.cas" "$i/read2.cas" "$i/read3.cas"
row "demo tape (40 records)" "$d/out.cas" "$d/read1.cas" "$d/read2.cas" "$d/read3.hex"
row "cas 3 x 8 MiB limit" "$f/out.cas" "$f/read1.cas" "$f/read2.cas" "$f/read3.cas"
gib_b=$(peak_mib "$before" "$work/gib.cas" "$work/huge.hex" "$d/read1.cas" "$d/read2.cas")
gib_a=$(peak_mib "$after" "$work/gib.cas" "$work/huge.hex" "$d/read1.cas" "$d/read2.cas")
echo "1 GiB hex input + demo reads, peak MiB: before $gib_b, after $gib_a"
read -r rb ra <"$work/resync worst case (cas).ir"
read -r ib ia <"$work/identical reads, same size.ir"
awk -v rb="$rb" -v ra="$ra" -v ib="$ib" -v ia="$ia" 'BEGIN {
    printf "resync worst case / identical reads, instructions: before %.3f, after %.3f\n", rb / ib, ra / ia }'
echo "revision $revision against the tree; cores: $(nproc); $(date -u +%Y-%m-%d)"
