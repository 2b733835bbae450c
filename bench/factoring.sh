#!/usr/bin/env bash
# oddrank's factoring against the tools a user would reach for instead:
# whole processes on the same values, in the same run, pinned to one core,
# the programs taking turns run by run; each figure the median of RUNS
# (default 3) runs, in µs a value, and the ratio of each peer's time to
# `oddrank --method=fast`'s.  The peers: `oddrank --method=trial` (the
# default method; on the three rows of values near 2^63, where it takes
# minutes, a sample of the first values), GNU factor (coreutils) given the
# same values one a line and printing their factors, without the awk that
# would finish the answer from them, and, where installed, FLINT's n_factor
# (bench/flint_factor.cpp, built when libflint-dev is found) and PARI's
# factor in gp (bench/pari_factor.gp; pari-gp), both printing oddrank's
# answer, which is checked against oddrank's.  For gp the time of its
# factoring loop alone is shown too, as its reading of the values is slow;
# both include the GP interpreter's own cost a value, which PARI's C
# function factoru would not (on small values it is most of the time).
# Usage: bench/factoring.sh [BUILD_DIR]
#   BUILD_DIR defaults to build/bench, from
#   `cmake --preset bench && cmake --build --preset bench`.
#   CPU (default 2) the core to pin to; RUNS (default 3); ROWS (default
#   all: r63 semi p63 r12 r9 r6) the inputs to run.
# Before oddrank has --method, its one method is timed as trial and the
# fast column is empty.  Prints a markdown table at the end, for the README.
set -euo pipefail
build=${1:-build/bench}
cpu=${CPU:-2}
runs=${RUNS:-3}
pin=(taskset -c "$cpu")
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

oddrank=$build/oddrank
fast=()
trial=("$oddrank")
if "$oddrank" --method=fast <<<"1 3" >/dev/null 2>&1; then
    fast=("$oddrank" --method=fast)
    trial=("$oddrank" --method=trial)
fi
flint=$build/bench/flint_factor
[[ -x $flint ]] || flint=""
gp=$(command -v gp || true)

field() { lscpu | sed -n "s/^$1: *//p" | head -n 1; }
echo "CPU: $(field 'Model name') (family $(field 'CPU family'), model $(field Model)), $(nproc --all) CPUs;" \
    "pinned to CPU $cpu; median of $runs runs; $(factor --version | head -n 1)"
[[ -n $flint ]] || echo "FLINT: not built (libflint-dev not found)"
[[ -n $gp ]] && echo "PARI: $(echo 'print(version())' | gp -q -f)" || echo "PARI: no gp"
[[ ${#fast[@]} -gt 0 ]] || echo "oddrank has no --method: its one method is timed as trial"

# The inputs: name, label, the make_input arguments, and the sample of
# values trial division takes (0: all).
inputs=(
    "r63|10^5 random values < 2^63|oddrank 100000 9223372036854775807|200"
    "semi|10^4 semiprimes p q, p and q primes of 31-32 bits|semiprimes 10000|20"
    "p63|10^4 primes just below 2^63|primes_below 10000 9223372036854775807|10"
    "r12|10^5 random values <= 10^12|oddrank 100000 1000000000000|0"
    "r9|10^6 random values <= 10^9|oddrank 1000000 1000000000|0"
    "r6|10^6 random values <= 10^6|oddrank 1000000 1000000|0"
)

once() { # input file, program and arguments: one run's wall time in ns; stdout in $work/out
    local input=$1 start end
    shift
    start=$(date +%s%N)
    "${pin[@]}" "$@" <"$input" >"$work/out"
    end=$(date +%s%N)
    echo $((end - start))
}

median() { tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

us() { # ns, values: µs a value, or "-"
    if [[ -z $1 ]]; then
        echo "-"
    else
        awk -v t="$1" -v n="$2" 'BEGIN { v = t / n / 1000; printf(v >= 100 ? "%.0f" : v >= 10 ? "%.1f" : "%.3g", v) }'
    fi
}

ratio() { # peer ns a value, fast ns a value
    if [[ -z $1 || -z $2 ]]; then echo "-"; else awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; fi
}

check() { # label, program name, expected answer
    if [[ $(head -n 1 "$work/out") != "$3" ]]; then
        echo "FAIL: $1: $2 printed '$(head -n 1 "$work/out")', oddrank '$3'" >&2
        exit 1
    fi
}

table=()
printf '%-70s %9s %9s %9s %9s %9s %9s %12s\n' "µs a value" fast trial factor flint pari "pari loop" "factor/fast"
for entry in "${inputs[@]}"; do
    IFS='|' read -r name label args sample <<<"$entry"
    [[ " ${ROWS:-$name} " == *" $name "* ]] || continue
    # shellcheck disable=SC2086 # the arguments are words
    "$build/bench/make_input" $args >"$work/$name.txt"
    count=$(head -n 1 "$work/$name.txt")
    tail -n +2 "$work/$name.txt" >"$work/$name.values"
    trial_input=$work/$name.txt trial_count=$count
    if ((sample > 0)); then
        { echo "$sample"; sed -n "2,$((sample + 1))p" "$work/$name.txt"; } >"$work/$name.sample"
        trial_input=$work/$name.sample trial_count=$sample
    fi
    printf 'values_file = "%s";\n' "$work/$name.txt" | cat - "$here/pari_factor.gp" >"$work/$name.gp"
    t_fast="" t_trial="" t_factor="" t_flint="" t_pari="" t_loop=""
    expected=""
    for ((run = 0; run < runs; ++run)); do
        if ((${#fast[@]})); then
            t_fast+=" $(once "$work/$name.txt" "${fast[@]}")"
            expected=$(cat "$work/out")
        fi
        t_trial+=" $(once "$trial_input" "${trial[@]}")"
        if ((sample == 0)); then
            [[ -n $expected ]] && check "$label" trial "$expected"
            expected=$(cat "$work/out")
        fi
        t_factor+=" $(once "$work/$name.values" factor)"
        # Without oddrank's answer to the whole input (no fast method, and
        # trial took a sample) FLINT's answer is the one PARI's must match.
        if [[ -n $flint ]]; then
            t_flint+=" $(once "$work/$name.txt" "$flint")"
            [[ -n $expected ]] && check "$label" FLINT "$expected"
            expected=$(cat "$work/out")
        fi
        if [[ -n $gp ]]; then
            t_pari+=" $(once "$work/$name.gp" gp -q -f -s 1000000000)"
            [[ -n $expected ]] && check "$label" PARI "$expected"
            t_loop+=" $(sed -n 's/^loop_ms //p' "$work/out")000000"
        fi
    done
    m_fast=$(median <<<"$t_fast") m_trial=$(median <<<"$t_trial") m_factor=$(median <<<"$t_factor")
    m_flint=$(median <<<"$t_flint") m_pari=$(median <<<"$t_pari") m_loop=$(median <<<"$t_loop")
    per() { [[ -n $1 ]] && awk -v t="$1" -v n="$2" 'BEGIN { print t / n }'; } # ns a value
    f=$(per "$m_fast" "$count" || true)
    trial_label=""
    if ((sample > 0)); then trial_label=" (trial: first $sample)"; fi
    row=("$(us "$m_fast" "$count")" "$(us "$m_trial" "$trial_count")" "$(us "$m_factor" "$count")"
        "$(us "$m_flint" "$count")" "$(us "$m_pari" "$count")" "$(us "$m_loop" "$count")"
        "$(ratio "$(per "$m_factor" "$count")" "$f")")
    printf '%-70s %9s %9s %9s %9s %9s %9s %12s\n' "$label$trial_label" "${row[@]}"
    printf '  %-78s %9s %9s %9s %9s\n' "against fast: trial, flint, pari, pari loop" \
        "$(ratio "$(per "$m_trial" "$trial_count" || true)" "$f")" "$(ratio "$(per "$m_flint" "$count" || true)" "$f")" \
        "$(ratio "$(per "$m_pari" "$count" || true)" "$f")" "$(ratio "$(per "$m_loop" "$count" || true)" "$f")"
    table+=("| $label | ${row[0]} | ${row[1]} | ${row[2]} | ${row[6]} | ${row[3]} | ${row[4]} |")
    rm -f "$work/$name".*
done
echo
echo "| input | oddrank --method=fast | --method=trial | GNU factor | factor / fast | FLINT n_factor | PARI factor (gp) |"
echo "|---|---:|---:|---:|---:|---:|---:|"
printf '%s\n' "${table[@]}"
