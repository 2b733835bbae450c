#!/usr/bin/env bash
# The threads' figures: each program on inputs generated here from a fixed
# seed, at -j JOBS against -j 1 of the same binary in the same run, and,
# when another build is given (for instance one of an earlier commit, which
# may not take -j at all), -j 1 against that build run without options.
# Usage: bench/threads.sh [BUILD_DIR [OTHER_BUILD_DIR]]
#   BUILD_DIR defaults to build/bench, from
#   `cmake --preset bench && cmake --build --preset bench`.
#   JOBS (default 12) the threads asked for; CPUS (default: all) a taskset
#   list to run on, such as 7-18; RUNS (default 5) runs a figure, of which
#   the best (least wall time) is shown.  The builds and job counts take
#   turns, run by run, so that a drift in the machine's speed hits them alike.
# A speedup needs as many idle cores as threads: on a loaded machine the
# figures are a floor.
set -euo pipefail
build=${1:-build/bench}
other=${2:-}
jobs=${JOBS:-12}
runs=${RUNS:-5}
pin=()
if [[ -n ${CPUS:-} ]]; then pin=(taskset -c "$CPUS"); fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

once() { # input file, program, arguments...: one run's wall time in ns; its output in $work/out
    local input=$1 start end
    shift
    start=$(date +%s%N)
    "${pin[@]}" "$@" <"$input" >"$work/out"
    end=$(date +%s%N)
    echo $((end - start))
}

seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }

cpu() { lscpu | sed -n "s/^$1: *//p" | head -n 1; }
echo "CPU: $(cpu 'Model name') (family $(cpu 'CPU family'), model $(cpu Model)), $(nproc --all) CPUs on the" \
    "machine, $("${pin[@]}" nproc) for these runs${CPUS:+ (taskset -c $CPUS)}; best of $runs runs"

"$build/bench/make_input" oddrank 200 9223372036854775807 >"$work/r63.txt"
printf '1 9223372036854775783\n' >"$work/p63.txt"
"$build/bench/make_input" oddrank 1000000 1000000000 >"$work/r9.txt"
"$build/bench/make_input" rampsum 10000000 >"$work/rampsum.txt"

printf '%-44s %9s %9s %8s' "input" "-j 1" "-j $jobs" "speedup"
[[ -n $other ]] && printf ' %9s %10s' "other" "other/-j 1"
printf '\n'
for input in r63 p63 r9 rampsum; do
    case $input in
        r63) label="oddrank, 200 random values below 2^63" program=oddrank ;;
        p63) label="oddrank, the prime 2^63 - 25" program=oddrank ;;
        r9) label="oddrank, 10^6 random values up to 10^9" program=oddrank ;;
        rampsum) label="rampsum, 10^7 random values" program=rampsum ;;
    esac
    one="" many="" before=""
    for ((run = 0; run < runs; ++run)); do
        t=$(once "$work/$input.txt" "$build/$program" -j 1)
        expected=$(cat "$work/out")
        if [[ -z $one ]] || ((t < one)); then one=$t; fi
        t=$(once "$work/$input.txt" "$build/$program" -j "$jobs")
        if [[ $(cat "$work/out") != "$expected" ]]; then
            echo "FAIL: $label: -j $jobs printed $(cat "$work/out"), -j 1 $expected" >&2
            exit 1
        fi
        if [[ -z $many ]] || ((t < many)); then many=$t; fi
        if [[ -n $other ]]; then
            t=$(once "$work/$input.txt" "$other/$program")
            if [[ -z $before ]] || ((t < before)); then before=$t; fi
        fi
    done
    printf '%-44s %8ss %8ss %8s' "$label" "$(seconds "$one")" "$(seconds "$many")" "$(ratio "$one" "$many")"
    if [[ -n $other ]]; then
        printf ' %8ss %10s' "$(seconds "$before")" "$(ratio "$before" "$one")"
    fi
    printf '\n'
done
