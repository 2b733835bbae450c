#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: Clang, libFuzzer, ASan and UBSan)
# and runs each for a bounded time on a scratch copy of its seed corpus.
# Fails on any crash, sanitizer report, hang (an input running past 10 s),
# leak or disagreement (the targets abort on one); the input that showed it
# is kept and its path printed.
# Usage: fuzz/run.sh [SECONDS_PER_TARGET] [WORKERS]   (default 60 s, 1 worker)
# With FUZZ_JOBS=N in the environment, the whole-program targets also run
# each input with -j N and require exactly the outcome of one thread.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
workers=${2:-1}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
bin=build/fuzz/fuzz
work=$(mktemp -d)
keep=build/fuzz/findings
mkdir -p "$keep"

status=0
for target in rampsum rampsum_reader oddrank primary; do
    mkdir -p "$work/$target"
    args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
          -artifact_prefix="$keep/$target-" -dict=fuzz/numbers.dict)
    ((workers > 1)) && args+=(-fork="$workers")
    threads=""
    [[ $target != primary && -n ${FUZZ_JOBS:-} ]] && threads=", each input also at -j $FUZZ_JOBS"
    echo "== fuzz_$target: $seconds s, $workers worker(s)$threads"
    if ! "$bin/fuzz_$target" "${args[@]}" "$work/$target" "fuzz/corpus/$target" >"$work/$target.log" 2>&1; then
        status=1
        echo "fuzz_$target FAILED; its log:"
        tail -n 60 "$work/$target.log"
        ls "$keep"/"$target"-* 2>/dev/null || true
        continue
    fi
    # The last status line counts every run, in one process or forked.
    runs=$(grep -Eo '^#[0-9]+' "$work/$target.log" | tail -n 1 | tr -d '#')
    cov=$(grep -Eo 'cov: [0-9]+' "$work/$target.log" | tail -n 1 | awk '{print $2}')
    echo "fuzz_$target: ${runs} runs, coverage ${cov:-?} edges, corpus $(ls "$work/$target" | wc -l) inputs, no failure"
done
rm -rf "$work"
exit "$status"
