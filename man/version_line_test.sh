#!/usr/bin/env bash
# Renders a man page as man(1) shows it and checks its version lines against
# the program's own: the footer, and the version line quoted under --version,
# must each be the first line of `PROGRAM --version`, and that quote must be
# bold with its parentheses in roman. mandoc -T lint passes macro arguments
# that run the name and the version together, or put the punctuation in bold,
# so only the rendered page shows such a fault.
#
# Usage: man/version_line_test.sh PAGE COMMAND...
#   COMMAND: the program, with the emulator that runs it in a cross build.
# Exit status 77 (a skip, with its reason) where man or nroff is missing.
set -euo pipefail
(($# >= 2)) || {
    echo "usage: $0 PAGE COMMAND..." >&2
    exit 2
}
page=$1
shift
for tool in man nroff; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: no $tool here to render the page with (Debian: man-db, groff-base)"
        exit 77
    fi
done

fail() {
    echo "FAIL: $page: $*" >&2
    exit 1
}
want=$("$@" --version | sed -n 1p)
[[ -n $want ]] || fail "'$* --version' printed nothing"

# Wide enough that no paragraph wraps or hyphenates; the C locale keeps the
# text ASCII. With MAN_KEEP_FORMATTING the bold survives the pipe, as a
# character, a backspace and the character again.
render() { LC_ALL=C MANWIDTH=1000 man -l "$page"; }
plain=$(render)
bold=$(MAN_KEEP_FORMATTING=1 render)

quoted=$(sed -n 's/.*version line (\([^)]*\)).*/\1/p' <<<"$plain")
[[ -n $quoted ]] || fail "no 'version line (...)' in the rendered page"
[[ $quoted == "$want" ]] || fail "the version line reads '$quoted', --version prints '$want'"

# Each character of the version in bold; the spaces between words stay plain.
want_bold=$(sed 's/[^ ]/&\x08&/g' <<<"$want")
grep -qF "($want_bold)" <<<"$bold" ||
    fail "the version line is not '$want' in bold between roman parentheses (c^Hc is a bold c, _^Hc an italic one): $(grep 'version line' <<<"$bold" | sed 's/^ *//' | cat -v)"

footer=$(grep -v '^ *$' <<<"$plain" | tail -n 1 | sed 's/  .*//')
[[ $footer == "$want" ]] || fail "the footer begins '$footer', --version prints '$want'"

echo "$page: the footer and the version line under --version read '$want', as --version does"
