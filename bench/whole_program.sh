#!/usr/bin/env bash
# Whole-program figures: wall time and peak memory of each program on inputs
# generated here from a fixed seed, against baselines measured in the same
# run: each program against the program its first description gives
# literally (bench/rampsum_literal: scanf a value, std::sort;
# bench/oddrank_literal: the plain loop, the stream extractor), oddrank also
# against its portable build (the plain trial-division loop on the
# project's reader) and, when given, another build of oddrank (for instance
# an earlier commit's).
# Usage: bench/whole_program.sh [BUILD_DIR [OTHER_ODDRANK]]
#   BUILD_DIR defaults to build/bench, from
#   `cmake --preset bench && cmake --build --preset bench`.
# Each figure is the best of 3 runs (rampsum and its baseline in turn), but
# 10^8 values run twice each, and oddrank's literal and portable builds run
# the 200 values below 2^63 once (minutes).  The 10^8 values take 2 GB of
# text in a temporary directory, removed at the end.
set -euo pipefail
build=${1:-build/bench}
other=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

timed() { # program, input file: prints "seconds peak_kib" of one run, its output in $work/out
    # Wall time to the millisecond (time's %e has hundredths only).
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$work/time" "$1" <"$2" >"$work/out"
    end=$(date +%s%N)
    echo "$(((end - start) / 1000))e-6 $(cat "$work/time")"
}

seconds() { # program, input file, runs: prints "seconds peak_kib" of the best run
    local best="" s m
    for ((i = 0; i < $3; ++i)); do
        read -r s m <<<"$(timed "$1" "$2")"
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

versus() { # label, baseline, program, input file, runs: in turn, best of each, and the ratios
    local a="" b="" s m
    for ((i = 0; i < $5; ++i)); do
        read -r s m <<<"$(timed "$2" "$4")"
        if [[ -z $a ]] || awk "BEGIN{exit !($s < ${a% *})}"; then a="$s $m"; fi
        mv "$work/out" "$work/baseline_out"
        read -r s m <<<"$(timed "$3" "$4")"
        if [[ -z $b ]] || awk "BEGIN{exit !($s < ${b% *})}"; then b="$s $m"; fi
        if ! cmp -s "$work/out" "$work/baseline_out"; then
            echo "$3 and $2 print different totals for $1" >&2
            exit 1
        fi
    done
    awk -v l="$1" -v base="$(basename "$2")" -v a="$a" -v b="$b" -v out="$(head -c 40 "$work/out")" 'BEGIN {
        split(a, x, " "); split(b, y, " ")
        printf "%-58s %8.3f s %9d KiB  -> %s\n", "rampsum, " l, y[1], y[2], out
        printf "%-58s %8.3f s %9d KiB\n", base ", " l, x[1], x[2]
        printf "  %-56s %7.2fx faster, %.3fx the memory\n", "against " base, x[1] / y[1], y[2] / x[2] }'
    last=${b% *}
    last_kib=${b#* }
}

literal=$build/bench/rampsum_literal
"$build/bench/make_input" rampsum 10000000 >"$work/rampsum.txt"
versus "10^7 random values" "$literal" "$build/rampsum" "$work/rampsum.txt" 3
ten_7=$last
"$build/bench/make_input" rampsum 10000000 1000 >"$work/narrow.txt"
versus "10^7 random values in 0..1000" "$literal" "$build/rampsum" "$work/narrow.txt" 3
awk -v a="$ten_7" -v b="$last" 'BEGIN { printf "  %-56s %7.2fx\n", "against 10^7 values in +-10^18, time", b / a }'
rm "$work/narrow.txt"
"$build/bench/make_input" rampsum 100000000 >"$work/rampsum.txt"
versus "10^8 random values" "$literal" "$build/rampsum" "$work/rampsum.txt" 2
rm "$work/rampsum.txt"
awk -v a="$ten_7" -v b="$last" -v kib="$last_kib" 'BEGIN {
    printf "  %-56s %7.2fx\n", "against 10^7 values, time", b / a
    printf "  %-56s %7.1f MiB\n", "beyond 8 bytes a value", (kib - 8e8 / 1024) / 1024 }'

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
