#!/usr/bin/env bash
# oddrank --no-count over many processes as the README tells users to run
# it: GNU parallel cuts standard input into blocks at line ends, one job
# ranks each block (oddrank, which on a failure reads the rest of its block
# and keeps oddrank's status), and sort picks the best of the blocks'
# answers (sort -k2,2nr -k1,1n | sed -n 1p).  At several job counts and
# block sizes the answer must be the one of a single process on the whole
# input: random values, a tie whose smaller value sits in a later block,
# the best value in the last block, values that all count 1, and some 1500
# blocks, whose answers sort writes in several pieces (a reader that closed
# the pipe after the first line would kill sort, and set -o pipefail would
# turn the answer into a failure).  A bad token in one block fails the
# whole pipeline (set -o pipefail) with status 1, oddrank's diagnostic and
# parallel's lines on standard error, also when it comes first in a block
# of 8M that parallel is still feeding; the guarded form prints nothing at
# all.  Then the same through --sshlogin and --slf, and the one job a host
# in all its threads (-j 1 --sshlogin HOST,: ... oddrank -j 0), to an sshd
# this test starts on a loopback port with a throwaway key (skipped, with
# the reason, where sshd cannot start).
#
# Usage: tests/parallel_recipe_test.sh [--main] COMMAND...
#   --main: the main cases alone (the quick test preset's): the ties at one
#   job count and block size, and in the guarded form the bad token and the
#   bad token first in a block of 8M (at -j 1), on this machine.
#   COMMAND: the built oddrank, with the emulator that runs it in a cross
#   build (which makes the test take fewer block sizes).
# Exit status 77 (a skip, with its reason) where GNU parallel is missing.
set -euo pipefail
main_only=
if [[ ${1-} == --main ]]; then
    main_only=1
    shift
fi
(($# >= 1)) || {
    echo "usage: $0 [--main] COMMAND..." >&2
    exit 2
}
if ! parallel --version 2>/dev/null | grep -q 'GNU parallel'; then
    echo "skipped: no GNU parallel here (Debian: parallel)"
    exit 77
fi

work=$(mktemp -d)
sshd_pid=
made_privsep_dir=
cleanup() {
    if [[ -n $sshd_pid ]]; then
        kill "$sshd_pid" 2>/dev/null || true
        # Bounded: after 5 s it is killed outright.  Ended, it is a zombie
        # until waited for.
        local _ state
        for _ in $(seq 50); do
            state=Z
            read -r _ _ state _ 2>/dev/null <"/proc/$sshd_pid/stat" || true
            [[ $state != Z ]] || break
            sleep 0.1
        done
        kill -9 "$sshd_pid" 2>/dev/null || true
        wait "$sshd_pid" 2>/dev/null || true
    fi
    [[ -z $made_privsep_dir ]] || rmdir "$made_privsep_dir" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# parallel keeps its state under $HOME (or $PARALLEL_HOME): here, not the
# user's.
export HOME=$work PARALLEL_HOME=$work/.parallel LC_ALL=C
mkdir -p "$PARALLEL_HOME"
touch "$PARALLEL_HOME/will-cite"

# The program by one absolute path, for parallel and for the remote shell.
oddrank=$work/oddrank
{
    echo '#!/bin/sh'
    printf 'exec'
    printf ' %q' "$@"
    echo ' "$@"'
} >"$oddrank"
chmod +x "$oddrank"

# The README's recipe, both forms, with parallel's options first and the
# values on standard input.  The job is oddrank, and on a failure it reads
# the rest of its block and exits with oddrank's status: oddrank reads
# nothing past a bad token, and parallel's feeder of the block, writing
# into a pipe nobody reads, would die of SIGPIPE and make parallel exit
# 141.  sed -n 1p reads all of sort's output, where head -n 1 would close
# the pipe after one line and kill sort, a failure under set -o pipefail.
job() { # ODDRANK_OPTION...: the job's command line, for parallel
    printf '%s' "$oddrank${*:+ $*} --no-count || { s=\$?; cat >/dev/null; exit \$s; }"
}
recipe() { # JOB PARALLEL_OPTION...
    local job=$1
    shift
    timeout 120 parallel "$@" --halt now,fail=1 "$job" | sort -k2,2nr -k1,1n | sed -n 1p
}
# The guarded form: the answers are ranked only once every block has
# answered.
guarded_recipe() { # JOB PARALLEL_OPTION...
    local job=$1 answers
    shift
    answers=$(timeout 120 parallel "$@" --halt now,fail=1 "$job") &&
        sort -k2,2nr -k1,1n <<<"$answers" | sed -n 1p
}
recipe_job=$(job)

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Inputs, one value a line.  Values from a 64-bit LCG below 2^40, a few of
# them below 1000 (cheap, and often tied).
random_values() { # COUNT SEED
    local i x=$2
    for ((i = 0; i < $1; ++i)); do
        x=$((x * 6364136223846793005 + 1442695040888963407))
        if ((i % 5 == 0)); then echo $(((x >> 33) % 1000)); else echo $(((x >> 24) & ((1 << 40) - 1))); fi
    done
}
# Values below 1000: none has more than 16 odd divisors (945).
filler() { # COUNT, up to 999
    seq 1 "$1"
}
random_values 3000 7 >"$work/random"
# 45045 = 3^2 5 7 11 13 has 48 odd divisors, and so have 90090, 180180 and
# 720720; the smallest comes after the others, blocks later.
{
    echo 90090
    filler 999
    echo 720720
    filler 999
    echo 45045
    filler 999
    echo 180180
} >"$work/ties"
{
    filler 999
    filler 999
    echo 45045
} >"$work/best_last"
# All count 1: the smallest wins, -7 in a middle block.
{
    for ((i = 0; i < 63; ++i)); do echo $((1 << i)); done
    echo 0
    filler 999 | sed 's/.*/-3/'
    echo -7
    for ((i = 0; i < 600; ++i)); do echo $((1 << (i % 62))); done
    echo 1
} >"$work/count_one"
# 0, 1 and powers of two: 0 wins; powers of two alone: the pair 1 1.
{
    for ((i = 62; i >= 0; --i)); do echo $((1 << i)); done
    echo 0
    for ((i = 0; i < 900; ++i)); do echo $((1 << (i % 62))); done
} >"$work/zero_wins"
for ((i = 0; i < 1000; ++i)); do echo $((2 << (i % 61))); done >"$work/powers_of_two"

blocks=(1k 4k 64k)
(($# == 1)) || blocks=(4k)
inputs=(random ties best_last count_one zero_wins powers_of_two)
job_counts=(1 3 8)
bad_job_counts=(1 8)
# At -j 8 parallel's halt takes about a second to end the other block's
# job; the main cases take -j 1.
bad_first_job_counts=(1 8)
if [[ -n $main_only ]]; then
    blocks=(4k)
    inputs=(ties)
    job_counts=(3)
    bad_job_counts=(8)
    bad_first_job_counts=(1)
fi

# The recipe, and the answer of one process, for each input, job count and
# block size.
for name in "${inputs[@]}"; do
    want=$("$oddrank" --no-count <"$work/$name")
    for jobs in "${job_counts[@]}"; do
        for block in "${blocks[@]}"; do
            got=$(recipe "$recipe_job" -j "$jobs" --pipe --block "$block" <"$work/$name") ||
                fail "$name -j $jobs --block $block: exit status $?"
            [[ $got == "$want" ]] || fail "$name -j $jobs --block $block: '$got', one process '$want'"
        done
    done
done
# The one-process answers themselves, where they are known.
[[ $("$oddrank" --no-count <"$work/ties") == "45045 48" ]] || fail "ties: not 45045 48"
if [[ -z $main_only ]]; then
    [[ $("$oddrank" --no-count <"$work/best_last") == "45045 48" ]] || fail "best_last: not 45045 48"
    [[ $("$oddrank" --no-count <"$work/count_one") == "-7 1" ]] || fail "count_one: not -7 1"
    [[ $("$oddrank" --no-count <"$work/zero_wins") == "0 1" ]] || fail "zero_wins: not 0 1"
    [[ $("$oddrank" --no-count <"$work/powers_of_two") == "1 1" ]] || fail "powers_of_two: not 1 1"
    [[ $({ wc -l <"$work/random" && cat "$work/random"; } | "$oddrank") == $("$oddrank" --no-count <"$work/random") ]] ||
        fail "random: the counted input gives another answer"

    # Values several to a line, cut at spaces instead of line ends.
    tr '\n' ' ' <"$work/random" >"$work/one_line"
    got=$(recipe "$recipe_job" -j 3 --pipe --block 4k --recend ' ' <"$work/one_line")
    [[ $got == $("$oddrank" --no-count <"$work/random") ]] || fail "one line with --recend ' ': '$got'"

    # Some 1500 blocks, so some 1500 answers of 23 bytes: sort writes them
    # in several pieces, and the pipeline must succeed every time, in both
    # forms.  Each value is 2^40 times a number from 10^6 on, 20 bytes and
    # cheap to factor.
    for ((i = 0; i < 75000; ++i)); do echo $(((1000000 + i) << 40)); done >"$work/many_blocks"
    want=$("$oddrank" --no-count <"$work/many_blocks")
    [[ $want == "1139132529282908160 96" ]] || fail "many_blocks: not 1139132529282908160 96: '$want'"
    for run in 1 2 3; do
        got=$(recipe "$recipe_job" --pipe --block 1k <"$work/many_blocks") ||
            fail "many_blocks, run $run: exit status $?"
        [[ $got == "$want" ]] || fail "many_blocks, run $run: '$got', one process '$want'"
        got=$(guarded_recipe "$recipe_job" --pipe --block 1k <"$work/many_blocks") ||
            fail "many_blocks, guarded, run $run: exit status $?"
        [[ $got == "$want" ]] || fail "many_blocks, guarded, run $run: '$got', one process '$want'"
    done
fi

# A bad token in one block: value 501 of the third block of 4k (values of
# 1 to 3 digits and a newline), which is what the diagnostic names.
{
    filler 999
    filler 500
    echo 12x
    filler 999
} >"$work/bad"
for jobs in "${bad_job_counts[@]}"; do
    if [[ -z $main_only ]]; then
        status=0
        out=$(recipe "$recipe_job" -j "$jobs" --pipe --block 4k <"$work/bad" 2>"$work/err") || status=$?
        ((status == 1)) || fail "bad token -j $jobs: exit status $status"
        grep -q "^oddrank: value [0-9]* is not a 64-bit integer: '12x'\$" "$work/err" ||
            fail "bad token -j $jobs: no diagnostic on stderr: $(cat "$work/err")"
    fi
    # The guarded form: the answers are ranked only once every block has
    # answered.
    status=0
    out=$(guarded_recipe "$recipe_job" -j "$jobs" --pipe --block 4k <"$work/bad" 2>"$work/err") || status=$?
    ((status == 1)) || fail "bad token, guarded, -j $jobs: exit status $status"
    [[ -z $out ]] || fail "bad token, guarded, -j $jobs: '$out' on stdout"
    grep -q "^oddrank: value [0-9]* is not a 64-bit integer: '12x'\$" "$work/err" ||
        fail "bad token, guarded, -j $jobs: no diagnostic on stderr: $(cat "$work/err")"
done

# A bad token first in a block of 8M, which parallel is still feeding when
# oddrank stops: status 1, and on standard error oddrank's diagnostic and
# parallel's two lines alone.  The other block may or may not have
# answered by then; the guarded form prints nothing.
{
    echo x
    seq 1500000
} >"$work/bad_first"
check_bad_first() { # WHAT JOB STATUS OUT: the run's status and stdout, its stderr in $work/err
    local want_err
    want_err=$(printf '%s\n' "oddrank: value 1 is not a 64-bit integer: 'x'" "parallel: This job failed:" "$2")
    (($3 == 1)) || fail "$1: exit status $3"
    [[ $(cat "$work/err") == "$want_err" ]] || fail "$1: stderr '$(cat "$work/err")', not '$want_err'"
    [[ -z $4 || $4 == "1195425 96" ]] || fail "$1: '$4' on stdout"
}
for jobs in "${bad_first_job_counts[@]}"; do
    if [[ -z $main_only ]]; then
        status=0
        out=$(recipe "$recipe_job" -j "$jobs" --pipe --block 8M <"$work/bad_first" 2>"$work/err") || status=$?
        check_bad_first "bad token first in 8M, -j $jobs" "$recipe_job" "$status" "$out"
    fi
    status=0
    out=$(guarded_recipe "$recipe_job" -j "$jobs" --pipe --block 8M <"$work/bad_first" 2>"$work/err") ||
        status=$?
    check_bad_first "bad token first in 8M, guarded, -j $jobs" "$recipe_job" "$status" "$out"
    [[ -z $out ]] || fail "bad token first in 8M, guarded, -j $jobs: '$out' on stdout"
done

# Through ssh, to an sshd of this test's own on 127.0.0.1.
if [[ -n $main_only ]]; then
    ((failures == 0))
    exit
fi
ssh_skip=
sshd=$(command -v sshd || echo /usr/sbin/sshd)
if [[ ! -x $sshd ]] || ! command -v ssh >/dev/null || ! command -v ssh-keygen >/dev/null; then
    ssh_skip="no sshd, ssh or ssh-keygen here (Debian: openssh-server)"
else
    # sshd run by root wants its privilege separation directory, which
    # Debian's service makes at boot; a container has none.  Made here,
    # empty, and removed at the end.
    if ((EUID == 0)) && [[ ! -d /run/sshd ]] && mkdir -m 755 /run/sshd 2>/dev/null; then
        made_privsep_dir=/run/sshd
    fi
    ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
    ssh-keygen -q -t ed25519 -N '' -f "$work/user_key"
    cp "$work/user_key.pub" "$work/authorized_keys"
    for _ in 1 2 3 4 5; do
        port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
        cat >"$work/sshd_config" <<EOF
ListenAddress 127.0.0.1
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
StrictModes no
PidFile none
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
PermitRootLogin prohibit-password
# parallel opens its connections at once: past sshd's default of 10 not yet
# authenticated, it drops some ("Connection reset by peer").
MaxStartups 100
EOF
        "$sshd" -D -e -f "$work/sshd_config" -p "$port" 2>"$work/sshd.log" &
        sshd_pid=$!
        ssh_command="ssh -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes
            -o ConnectTimeout=5 -o LogLevel=ERROR -i $work/user_key -p $port"
        ssh_command=${ssh_command//$'\n'/}
        for _ in $(seq 50); do
            kill -0 "$sshd_pid" 2>/dev/null || break
            # shellcheck disable=SC2086 # the options are words
            if timeout 10 $ssh_command 127.0.0.1 true 2>/dev/null; then
                break 2
            fi
            sleep 0.1
        done
        kill "$sshd_pid" 2>/dev/null || true
        wait "$sshd_pid" 2>/dev/null || true
        sshd_pid=
    done
    [[ -n $sshd_pid ]] || ssh_skip="sshd did not start or let this user in: $(tail -n 1 "$work/sshd.log")"
fi
if [[ -n $ssh_skip ]]; then
    ((failures == 0)) || exit 1
    echo "skipped: $ssh_skip"
    exit 77
fi
echo "2/127.0.0.1" >"$work/hosts"
# One job a host in all its threads, this machine (:) one of the hosts.
all_threads_job=$(job -j 0)
for name in random ties count_one; do
    want=$("$oddrank" --no-count <"$work/$name")
    got=$(recipe "$recipe_job" --ssh "$ssh_command" --sshlogin 2/127.0.0.1 --pipe --block 8k <"$work/$name") ||
        fail "$name --sshlogin: exit status $?"
    [[ $got == "$want" ]] || fail "$name --sshlogin: '$got', one process '$want'"
    got=$(recipe "$recipe_job" --ssh "$ssh_command" --slf "$work/hosts" --pipe --block 8k <"$work/$name") ||
        fail "$name --slf: exit status $?"
    [[ $got == "$want" ]] || fail "$name --slf: '$got', one process '$want'"
    got=$(recipe "$all_threads_job" -j 1 --ssh "$ssh_command" --sshlogin 127.0.0.1,: --pipe --block 8k \
        <"$work/$name") || fail "$name -j 1 --sshlogin 127.0.0.1,: oddrank -j 0: exit status $?"
    [[ $got == "$want" ]] || fail "$name -j 1 --sshlogin 127.0.0.1,: oddrank -j 0: '$got', one process '$want'"
done
status=0
out=$(recipe "$recipe_job" --ssh "$ssh_command" --sshlogin 2/127.0.0.1 --pipe --block 4k <"$work/bad" \
    2>"$work/err") || status=$?
((status == 1)) || fail "bad token --sshlogin: exit status $status"
grep -q "^oddrank: value [0-9]* is not a 64-bit integer: '12x'\$" "$work/err" ||
    fail "bad token --sshlogin: no diagnostic on stderr: $(cat "$work/err")"
status=0
out=$(recipe "$recipe_job" --ssh "$ssh_command" --sshlogin 2/127.0.0.1 --pipe --block 8M <"$work/bad_first" \
    2>"$work/err") || status=$?
check_bad_first "bad token first in 8M, --sshlogin" "$recipe_job" "$status" "$out"
status=0
out=$(guarded_recipe "$all_threads_job" -j 1 --ssh "$ssh_command" --sshlogin 127.0.0.1,: --pipe --block 8M \
    <"$work/bad_first" 2>"$work/err") || status=$?
check_bad_first "bad token first in 8M, guarded, -j 1 --sshlogin 127.0.0.1,: oddrank -j 0" "$all_threads_job" \
    "$status" "$out"
[[ -z $out ]] || fail "bad token first in 8M, guarded, -j 1 --sshlogin 127.0.0.1,:: '$out' on stdout"
((failures == 0))
