#!/usr/bin/env bash
# --progress on a real terminal, tmux's, COLUMNS wide: what a run leaves on
# the screen must be what the same run leaves without the option (the answer
# and, where input is typed on that terminal, the typing), and while it runs
# its report takes one row, short of the last column.  A line wider than the
# terminal wraps, and a redraw with \r then leaves a row behind each time;
# a report drawn on the terminal that input is typed on lands in the typing.
# The runs wait for their input's end until their report has been seen and
# redrawn, so that the narrow forms are drawn whatever the machine's pace.
# A terminal resized while a run reports (narrower, then back) must be left
# as clean: a report cleared with spaces as wide as the last one
# drawn left the rest of a longer line that the narrowing had rewrapped.
#
# Usage: tests/progress_screen_test.sh COLUMNS RAMPSUM ODDRANK [EMULATOR...]
#   EMULATOR: the command that runs the programs in a cross build.
# Exit status 77 (a skip, with its reason) where tmux is missing.
set -euo pipefail
(($# >= 3)) || {
    echo "usage: $0 COLUMNS RAMPSUM ODDRANK [EMULATOR...]" >&2
    exit 2
}
columns=$1
rampsum=$2
oddrank=$3
shift 3
emulator=""
(($# == 0)) || emulator=$(printf '%q ' "$@")
tmux=$(command -v tmux) || {
    echo "skipped: no tmux here to run the programs on a terminal (Debian: tmux)"
    exit 77
}

dir=$(mktemp -d)
socket=$dir/socket
cleanup() {
    "$tmux" -S "$socket" kill-server 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
tm() { "$tmux" -S "$socket" "$@"; }
# The server with a window that holds it up while the cases come and go;
# no status line, so that a pane is the whole window.
tm -f /dev/null new-session -d -s idle -x "$columns" -y 12 'sleep 600'
tm set-option -g status off

# Starts COMMAND (a shell command) in a session NAME of its own, which
# signals NAME once the command has ended and then waits to be captured.
# A session is named as a target with "=NAME:", exactly: a plain name is
# also taken for a window's, which is the program that runs in it.
start() { # NAME COMMAND
    tm new-session -d -s "$1" -x "$columns" -y 12 \
        "$2; $(printf '%q' "$tmux") wait-for -S $1; sleep 600"
}

# The rows of NAME's pane, as shown.
screen() { # NAME
    tm capture-pane -p -t "=$1:"
}

# What NAME left on the screen once its command has ended.
final_screen() { # NAME
    timeout 60 "$tmux" -S "$socket" wait-for "$1"
    screen "$1"
    tm kill-session -t "=$1:"
}

fail() {
    echo "FAIL ($columns columns): $*"
}

# While NAME runs on input from a pipe that waits: its report, on one row
# and within the room, is all there is on the screen; looked at twice, a
# few redraws apart, since a line that wraps leaves rows behind only as it
# is redrawn.  PROGRAM is the report's first word.
watch_report() { # NAME PROGRAM
    local name=$1 prefix="$2: " shown rows
    prefix=${prefix:0:columns-1}
    for look in first later; do
        for ((tries = 0; tries < 600; ++tries)); do
            shown=$(screen "$name")
            [[ -n $shown ]] && break
            sleep 0.05
        done
        rows=$(grep -c . <<<"$shown" || true)
        if ((rows != 1)) || [[ ${shown%%$'\n'*} != "$prefix"* ]] || ((${#shown} > columns - 1)); then
            fail "$name: the $look look at the screen while it runs shows, not one report within $((columns - 1)) columns:"
            echo "$shown"
        fi
        sleep 0.6
    done
}

# A run on a pipe: FIRST at once, REST once the report has been watched.
piped() { # NAME PROGRAM ARGS FIRST REST
    local name=$1 program=$2 path
    path=$([[ $program == rampsum ]] && echo "$rampsum" || echo "$oddrank")
    local run="$emulator$(printf '%q' "$path") $3"
    start "$name-ref" "printf '$4$5' | $run"
    start "$name" "{ printf '$4'; while ! test -e $dir/$name.go; do sleep 0.05; done; printf '$5'; } | $run --progress"
    watch_report "$name" "$program"
    touch "$dir/$name.go"
    local want got
    want=$(final_screen "$name-ref")
    got=$(final_screen "$name")
    if [[ $got != "$want" ]]; then
        fail "$name left on the screen"
        echo "$got"
        echo "where without --progress:"
        echo "$want"
    fi
}

# A run on a pipe, as piped's, its terminal resized while it reports: to
# half of COLUMNS and back, a few redraws at each.
resized() { # NAME PROGRAM ARGS FIRST REST
    local name=$1 program=$2 path
    path=$([[ $program == rampsum ]] && echo "$rampsum" || echo "$oddrank")
    local run="$emulator$(printf '%q' "$path") $3"
    start "$name-ref" "printf '$4$5' | $run"
    start "$name" "{ printf '$4'; while ! test -e $dir/$name.go; do sleep 0.05; done; printf '$5'; } | $run --progress"
    local shown tries
    for ((tries = 0; tries < 600; ++tries)); do
        shown=$(screen "$name")
        [[ -n $shown ]] && break
        sleep 0.05
    done
    for width in $((columns / 2)) "$columns"; do
        tm resize-window -t "=$name:" -x "$width"
        sleep 0.6
    done
    touch "$dir/$name.go"
    local want got
    want=$(final_screen "$name-ref")
    got=$(final_screen "$name")
    if [[ $got != "$want" ]]; then
        fail "$name, resized while it ran, left on the screen"
        echo "$got"
        echo "where without --progress:"
        echo "$want"
    fi
}

# A run on input typed on its own terminal: FIRST, a pause long enough for
# reports, then REST, each typed as a line.
typed() { # NAME PROGRAM ARGS FIRST REST
    local name=$1 path
    path=$([[ $2 == rampsum ]] && echo "$rampsum" || echo "$oddrank")
    local run="$emulator$(printf '%q' "$path") $3"
    start "$name-ref" "$run"
    start "$name" "$run --progress"
    tm send-keys -t "=$name-ref:" "$4" Enter "$5" Enter
    tm send-keys -t "=$name:" "$4" Enter
    sleep 1.6
    tm send-keys -t "=$name:" "$5" Enter
    local want got
    want=$(final_screen "$name-ref")
    got=$(final_screen "$name")
    if [[ $got != "$want" ]]; then
        fail "$name left on the screen"
        echo "$got"
        echo "where without --progress:"
        echo "$want"
    fi
}

# The cases side by side, each a few seconds long.  The last two's reports
# are the longest: oddrank's of 2^31 - 1 values, 77 columns; rampsum's of
# 10^8, 80 columns, so that even 80 columns drop its estimate (2^31 - 1
# would take 16 GiB of address space, and seconds to map under ASan).
piped oddrank oddrank "" '3\n12\n' '45 7\n' >"$dir/oddrank.log" 2>&1 &
piped rampsum rampsum "-j 2" '3 3 5\n' '1 2\n' >"$dir/rampsum.log" 2>&1 &
typed oddrank-typed oddrank "" '3 12' '45 7' >"$dir/oddrank-typed.log" 2>&1 &
typed rampsum-typed rampsum "" '3 3 5' '1 2' >"$dir/rampsum-typed.log" 2>&1 &
piped oddrank-long oddrank "" '2147483647\n12\n' '' >"$dir/oddrank-long.log" 2>&1 &
piped rampsum-long rampsum "" '1 100000000 5\n' '1 2\n' >"$dir/rampsum-long.log" 2>&1 &
resized oddrank-resized oddrank "" '3\n12\n' '45 7\n' >"$dir/oddrank-resized.log" 2>&1 &
resized rampsum-resized rampsum "-j 2" '3 3 5\n' '1 2\n' >"$dir/rampsum-resized.log" 2>&1 &
wait
cat "$dir"/*.log
if grep -q FAIL "$dir"/*.log; then
    exit 1
fi
echo "ok: $columns columns"
