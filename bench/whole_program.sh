#!/usr/bin/env bash
# Whole-program figures: wall time and peak memory of each program on inputs
# generated here from a fixed seed, and oddrank against its portable build
# (the plain trial-division loop) in the same run.
# Usage: bench/whole_program.sh [BUILD_DIR]   (default build/bench, from
# `cmake --preset bench && cmake --build --preset bench`)
set -euo pipefail
build=${1:-build/bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds() { # program, input file: prints "seconds peak_kib" of the best of 3 runs
    local best=""
    for _ in 1 2 3; do
        /usr/bin/time -f "%e %M" -o "$work/time" "$1" <"$2" >"$work/out"
        read -r s m <"$work/time"
        if [[ -z $best ]] || awk "BEGIN{exit !($s < ${best% *})}"; then best="$s $m"; fi
    done
    echo "$best"
}

report() { # label, program, input file
    read -r s m <<<"$(seconds "$2" "$3")"
    printf '%-50s %7.2f s %9d KiB  -> %s\n' "$1" "$s" "$m" "$(head -c 40 "$work/out")"
    last=$s
}

"$build/bench/make_input" rampsum 10000000 >"$work/rampsum.txt"
report "rampsum, 10^7 random values" "$build/rampsum" "$work/rampsum.txt"

"$build/bench/make_input" oddrank 1000000 1000000000 >"$work/random.txt"
printf '1 9223372036854775783\n' >"$work/p63.txt"
printf '1 4611686018427387847\n' >"$work/p62.txt"
for input in random p63 p62; do
    case $input in
        random) label="10^6 random values up to 10^9" ;;
        p63) label="the prime 2^63 - 25" ;;
        p62) label="the prime 2^62 - 57" ;;
    esac
    report "oddrank (portable), $label" "$build/bench/oddrank_portable" "$work/$input.txt"
    base=$last
    report "oddrank, $label" "$build/oddrank" "$work/$input.txt"
    awk -v a="$base" -v b="$last" 'BEGIN { printf "%-50s %7.1fx\n", "  speed-up", a / b }'
done
