#!/usr/bin/env bash
# Whole-program figures: wall time and peak memory of each program on inputs
# generated here from a fixed seed.  Usage: bench/whole_program.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build/bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() { # label, program, input file
    /usr/bin/time -f "%e s, %M KiB peak" -o "$work/time" "$2" <"$3" >"$work/out"
    printf '%-44s %s  -> %s\n' "$1" "$(cat "$work/time")" "$(head -c 60 "$work/out")"
}

"$build/bench/make_input" rampsum 10000000 >"$work/rampsum.txt"
measure "rampsum, 10^7 random values" "$build/rampsum" "$work/rampsum.txt"
