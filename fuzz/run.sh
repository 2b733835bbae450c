#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: Clang, libFuzzer, ASan and UBSan)
# and runs each for a bounded time on a scratch copy of its seed corpus.
# Fails on any crash, sanitizer report, hang (an input running past 10 s),
# leak or disagreement (the targets abort on one); the input that showed it
# is kept and its path printed.
#
# The targets run side by side, each for SECONDS of one core's time: where
# there are fewer cores than fuzzing processes, all run for proportionally
# longer (on two cores, four targets of one worker each run 120 s for 60).
# Usage: fuzz/run.sh [SECONDS_PER_TARGET] [WORKERS]   (default 60 s, 1 worker)
# With FUZZ_JOBS=N in the environment, the whole-program targets also run
# each input with -j N and require exactly the outcome of one thread.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
workers=${2:-1}
targets=(rampsum rampsum_reader oddrank primary fast)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
bin=build/fuzz/fuzz
work=$(mktemp -d)
keep=build/fuzz/findings
mkdir -p "$keep"

processes=$((${#targets[@]} * workers))
cores=$(nproc)
wall=$seconds
((processes <= cores)) || wall=$(((seconds * processes + cores - 1) / cores))
threads=""
[[ -n ${FUZZ_JOBS:-} ]] && threads=", the whole-program targets' inputs also at -j $FUZZ_JOBS"
echo "== ${#targets[@]} targets side by side, $workers worker(s) each, on $cores core(s): $wall s each$threads"
pids=()
for target in "${targets[@]}"; do
    mkdir -p "$work/$target"
    args=(-max_total_time="$wall" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
          -artifact_prefix="$keep/$target-" -dict=fuzz/numbers.dict)
    ((workers > 1)) && args+=(-fork="$workers")
    "$bin/fuzz_$target" "${args[@]}" "$work/$target" "fuzz/corpus/$target" >"$work/$target.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    target=${targets[i]}
    if ! wait "${pids[i]}"; then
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
