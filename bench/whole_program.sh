#!/usr/bin/env bash
# Whole-program figures: wall time and peak memory of each program on inputs
# generated here from a fixed seed, and oddrank against baselines measured in
# the same run: its literal form (bench/oddrank_literal.cpp: the plain loop,
# the stream extractor), its portable build (the plain trial-division loop
# on the project's reader) and, when given, another build of oddrank (for
# instance an earlier commit's).
# Usage: bench/whole_program.sh [BUILD_DIR [OTHER_ODDRANK]]
#   BUILD_DIR defaults to build/bench, from
#   `cmake --preset bench && cmake --build --preset bench`.
# Each figure is the best of 3 runs, but the literal and the portable build
# run the 200 values below 2^63 once (minutes).
set -euo pipefail
build=${1:-build/bench}
other=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds() { # program, input file, runs: prints "seconds peak_kib" of the best run
    local best="" start end s m
    for ((i = 0; i < $3; ++i)); do
        # Wall time to the millisecond (time's %e has hundredths only).
        start=$(date +%s%N)
        /usr/bin/time -f "%M" -o "$work/time" "$1" <"$2" >"$work/out"
        end=$(date +%s%N)
        s=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
        m=$(cat "$work/time")
        if [[ -z $best ]] || awk "BEGIN{exit !($s < ${best% *})}"; then best="$s $m"; fi
    done
    echo "$best"
}

report() { # label, program, input file[, runs]
    read -r s m <<<"$(seconds "$2" "$3" "${4:-3}")"
    printf '%-58s %8.3f s %9d KiB  -> %s\n' "$1" "$s" "$m" "$(head -c 40 "$work/out")"
    last=$s
}

speedup() { # label, baseline seconds, seconds
    awk -v l="$1" -v a="$2" -v b="$3" 'BEGIN { printf "  %-56s %7.2fx\n", l, a / b }'
}

echo "CPU: $(lscpu | sed -n 's/^Model name: *//p')"

"$build/bench/make_input" rampsum 10000000 >"$work/rampsum.txt"
report "rampsum, 10^7 random values" "$build/rampsum" "$work/rampsum.txt"

# A huge N with one value present: the cost of the values, not of N.
milliseconds() { # label, program, input text: one run, in ms and peak KiB
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$work/time" "$2" <<<"$3" >"$work/out"
    end=$(date +%s%N)
    printf '%-58s %8.1f ms %8d KiB  -> %s\n' "$1" "$(((end - start) / 100000))e-1" "$(cat "$work/time")" \
        "$(head -c 40 "$work/out")"
}
milliseconds "rampsum, N = 10^8, one value present" "$build/rampsum" "1 100000000 5"
milliseconds "rampsum, N = 2^31 - 1, one value present" "$build/rampsum" "1 2147483647 5"

"$build/bench/make_input" oddrank 1000000 1000000 >"$work/r6.txt"
"$build/bench/make_input" oddrank 1000000 1000000000 >"$work/r9.txt"
"$build/bench/make_input" oddrank 100000 1000000000000 >"$work/r12.txt"
"$build/bench/make_input" oddrank 200 9223372036854775807 >"$work/r63.txt"
printf '1 9223372036854775783\n' >"$work/p63.txt"
printf '1 4611686018427387847\n' >"$work/p62.txt"
for input in r6 r9 r12 r63 p63 p62; do
    case $input in
        r6) label="10^6 random values up to 10^6" ;;
        r9) label="10^6 random values up to 10^9" ;;
        r12) label="10^5 random values up to 10^12" ;;
        r63) label="200 random values below 2^63" ;;
        p63) label="the prime 2^63 - 25" ;;
        p62) label="the prime 2^62 - 57" ;;
    esac
    runs=$([[ $input == r63 ]] && echo 1 || echo 3)
    report "oddrank (literal), $label" "$build/bench/oddrank_literal" "$work/$input.txt" "$runs"
    literal=$last
    report "oddrank (portable), $label" "$build/bench/oddrank_portable" "$work/$input.txt" "$runs"
    portable=$last
    if [[ -n $other ]]; then
        report "oddrank ($other), $label" "$other" "$work/$input.txt"
        before=$last
    fi
    report "oddrank, $label" "$build/oddrank" "$work/$input.txt"
    speedup "against the literal build" "$literal" "$last"
    speedup "against the portable build" "$portable" "$last"
    if [[ -n $other ]]; then speedup "against $other" "$before" "$last"; fi
done
