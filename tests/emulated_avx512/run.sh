#!/usr/bin/env bash
# oddrank's kernel differential tests on an emulated CPU with AVX-512, for
# machines whose own CPU has none (where the native tests skip the avx512
# kernel). Debian's Bochs 2.7 emulates a Skylake-X PC (AVX-512 F/CD/BW/DQ/VL,
# AVX2, FMA); it boots Debian's cloud kernel from a CD image whose initramfs
# holds guest_init as PID 1 and the tests as one static program. The
# program's output comes back through the emulated serial ports, written to
# files; the guest powers off when the tests end, which ends Bochs.
#
# Usage: tests/emulated_avx512/run.sh [--timeout SECONDS]
# Needs root only to install missing packages. Fails unless the guest ran
# (not skipped) the tests of every kernel in `kernels_required` and they
# all passed; prints GoogleTest's summary and "N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/../.."

timeout=600 # seconds of wall time for the whole guest run; it takes about 4 min
if [[ ${1-} == --timeout && -n ${2-} ]]; then
    timeout=$2
elif (($#)); then
    echo "usage: $0 [--timeout SECONDS]" >&2
    exit 2
fi

# Every kernel the emulated CPU runs: each must have run, not been skipped.
kernels_required=(avx2)
# Code runs 70-100 times slower under Bochs than on hardware, so one boot
# runs a bounded list: every kernel differential test but those that need
# coreutils' factor (no such program in the guest) and the qemu dispatch
# tests. The plain loop is the reference and runs natively everywhere; the
# long tests would take many minutes here.
filter='-*Coreutils*:*ValuesNear2To32And2To53*:Emulated.*:*/plain:*KernelLong*:PlainLoop.*'

die() {
    echo "emulated_avx512: $*" >&2
    exit 1
}

packages=(bochs bochsbios vgabios bochs-term isolinux syslinux-common xorriso cpio)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    ((EUID == 0)) || die "missing packages (install them as root): ${missing[*]}"
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The kernel: the image package linux-image-cloud-amd64 depends on, unpacked
# (never installed) and kept under build/ for the next run. The cloud
# flavour boots in about 20 s under Bochs, the generic one in about 70 s.
kernel_package() {
    apt-cache depends linux-image-cloud-amd64 2>/dev/null |
        sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n 1
}
image=$(kernel_package)
if [[ -z $image ]]; then
    ((EUID == 0)) || die "apt knows no linux-image-cloud-amd64 (run apt-get update as root)"
    apt-get update
    image=$(kernel_package)
    [[ -n $image ]] || die "apt knows no linux-image-cloud-amd64"
fi
cache=build/emulated-avx512-kernel
vmlinuz=$cache/$image.vmlinuz
if [[ ! -s $vmlinuz ]]; then
    echo "downloading $image"
    rm -rf "$cache"
    mkdir -p "$cache/unpacked"
    (cd "$cache" && apt-get download -q "$image")
    dpkg-deb -x "$cache"/"$image"_*.deb "$cache/unpacked"
    cp "$cache"/unpacked/boot/vmlinuz-* "$vmlinuz.part"
    mv "$vmlinuz.part" "$vmlinuz"
    rm -rf "$cache/unpacked" "$cache"/*.deb
fi

cmake --preset emulated-avx512 >/dev/null
cmake --build --preset emulated-avx512

guest=build/emulated-avx512/guest
rm -rf "$guest"
mkdir -p "$guest/initramfs" "$guest/iso"
cp build/emulated-avx512/tests/guest_init "$guest/initramfs/init"
cp build/emulated-avx512/tests/kernel_test_static "$guest/initramfs/kernel_test"
printf '%s\n' /kernel_test "--gtest_filter=$filter" >"$guest/initramfs/command"
(cd "$guest/initramfs" && find . | cpio -o -H newc --quiet) >"$guest/iso/initrd"
cp "$vmlinuz" "$guest/iso/vmlinuz"
cp /usr/lib/ISOLINUX/isolinux.bin /usr/lib/syslinux/modules/bios/ldlinux.c32 "$guest/iso/"
# The kernel's console on the first serial port. Linux 6.1 turns XSAVE off
# for the wrong XSAVE area size Bochs reports (and with it AVX and AVX-512)
# unless XSAVES and XSAVEC are hidden; Bochs's PKU is hidden likewise.
cat >"$guest/iso/isolinux.cfg" <<'EOF'
default tests
prompt 0
label tests
  kernel /vmlinuz
  append initrd=/initrd console=ttyS0,115200 rdinit=/init quiet panic=0 mitigations=off clearcpuid=xsaves,xsavec,pku nopku
EOF
xorriso -as mkisofs -quiet -o "$guest/boot.iso" -b isolinux.bin -c boot.cat \
    -no-emul-boot -boot-load-size 4 -boot-info-table "$guest/iso"

# Skylake-X is the newest model Bochs has that boots Linux 6.1. The guest
# clock counts emulated instructions (sync=none): its times are not ours.
cat >"$guest/bochsrc" <<'EOF'
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/vgabios/vgabios.bin
cpu: model=corei7_skylake_x, ips=100000000
memory: guest=512, host=512
clock: sync=none
ata0-master: type=cdrom, path=boot.iso, status=inserted
boot: cdrom
com1: enabled=1, mode=file, dev=console.txt
com2: enabled=1, mode=file, dev=stdout.txt
com3: enabled=1, mode=file, dev=stderr.txt
display_library: term
log: bochs.log
info: action=ignore
EOF
# Debian's Bochs starts in its debugger: continue, and leave when it stops.
printf 'c\nquit\n' >"$guest/debugger.rc"

# The term display needs a terminal, which script gives it. Bochs ignores
# SIGTERM, so a run past the timeout ends with SIGKILL to its own PID.
echo "booting the emulated PC (Bochs, Skylake-X); timeout ${timeout} s"
start=$SECONDS
(cd "$guest" && exec script -qec 'echo $$ >bochs.pid; exec bochs-bin -q -f bochsrc -rc debugger.rc' /dev/null \
    </dev/null >"screen.txt" 2>&1) &
script_pid=$!
kill_bochs() {
    [[ -s $guest/bochs.pid ]] && kill -KILL "$(cat "$guest/bochs.pid")" 2>/dev/null || true
}
trap kill_bochs EXIT
timed_out=false
while kill -0 "$script_pid" 2>/dev/null; do
    if ((SECONDS - start > timeout)); then
        timed_out=true
        kill_bochs
        break
    fi
    sleep 1
done
wait "$script_pid" || true
trap - EXIT
elapsed=$((SECONDS - start))

console=$guest/console.txt stdout=$guest/stdout.txt stderr=$guest/stderr.txt
touch "$console" "$stdout" "$stderr"
echo "guest ran for $elapsed s; its output: $stdout, $stderr, console $console"

# GoogleTest's summary: from the line counting the tests that ran.
sed -n '/^\[==========\] .* ran\./,$p' "$stdout"
count() { grep -cE "$1" "$stdout" || true; }
ran=$(count '^\[ RUN      \] ')
passed=$(count '^\[       OK \] .* \([0-9]+ ms\)$')
skipped=$(count '^\[  SKIPPED \] .* \([0-9]+ ms\)$')
failed=$((ran - passed - skipped)) # a test cut short by a crash or the timeout included

problems=()
$timed_out && problems+=("the guest did not power off within $timeout s")
status=$(sed -n 's/^guest_init: exit status \([0-9]*\).*/\1/p' "$console" | tr -d '\r' | tail -n 1)
if [[ -z $status ]]; then
    problems+=("the guest reported no exit status (see $console and $guest/bochs.log)")
elif ((status != 0)); then
    problems+=("the test program exited with status $status")
fi
((ran > 0)) || problems+=("no test ran")
((failed == 0)) || problems+=("$failed tests failed or did not finish")
for k in "${kernels_required[@]}"; do
    grep -qE "^\[       OK \] [^ ]*/$k \(" "$stdout" || problems+=("no test of the $k kernel passed")
    if grep -qE "^\[  SKIPPED \] [^ ]*/$k \(" "$stdout"; then
        problems+=("tests of the $k kernel were skipped: the emulated CPU lacks its features")
    fi
done
if ((${#problems[@]})); then
    printf 'emulated_avx512: %s\n' "${problems[@]}" >&2
    if [[ -s $stderr ]]; then
        echo "the test program's standard error:" >&2
        cat "$stderr" >&2
    fi
fi
echo "$passed passed, $failed failed"
((${#problems[@]} == 0))
