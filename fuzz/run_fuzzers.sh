#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for SECONDS seconds from its seed corpus.
# Fails when a target crashes, leaks, trips a sanitizer or breaks an image's invariants;
# the input that did it is left in build-fuzz/findings/TARGET/.
# Usage: fuzz/run_fuzzers.sh SECONDS [TARGET...]
set -euo pipefail
seconds=${1:?usage: run_fuzzers.sh SECONDS [TARGET...]}
shift
cd "$(dirname "$0")/.."
root=$(pwd)
build=${TRITAPE_FUZZ_BUILD:-$root/build-fuzz}

cmake -S . -B "$build" -DTRITAPE_FUZZ=ON -DTRITAPE_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(($(nproc) < 6 ? $(nproc) : 6))"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/fuzz/fuzz_*; do [ -x "$t" ] && targets+=("$(basename "$t")"); done
fi

failed=0
for target in "${targets[@]}"; do
  echo "== $target for ${seconds}s"
  work="$build/findings/$target"
  corpus="$build/corpus/$target"
  mkdir -p "$work" "$corpus"
  # The fuzzer adds what it finds to the build's copy; the committed seeds stay as they are.
  cp "$root/fuzz/corpus/$target"/* "$corpus/"
  # A target with a dictionary of its own uses it instead of the tape formats' one.
  dict="$root/fuzz/$target.dict"
  [ -f "$dict" ] || dict="$root/fuzz/tritape.dict"
  status=0
  (cd "$work" && "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -dict="$dict" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
    "$corpus" >"$work/log.txt" 2>&1) || status=$?
  # The last progress line holds the coverage (cov: edges, ft: features); then the totals.
  grep -E '^#[0-9]+' "$work/log.txt" | tail -n 1 || true
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$work/log.txt" || true
  if [ "$status" -ne 0 ]; then
    grep -E -A 30 '^(==[0-9]+==ERROR|broken image|run ended|SUMMARY|.*runtime error)' \
      "$work/log.txt" | head -n 60 || true
    echo "!! $target failed (status $status); the log and the input are in $work"
    failed=1
  fi
done
exit $failed
