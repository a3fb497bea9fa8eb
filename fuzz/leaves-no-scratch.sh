#!/bin/sh
# A fuzz target leaves nothing behind when it exits: runs TARGET on its INPUTS with TMPDIR set to
# a fresh folder. The scratch folder that its messages name (ruxtool's name the input file in it)
# must be gone afterwards, and TMPDIR empty.
#   leaves-no-scratch.sh TARGET INPUT...
set -eu
target=$1
shift
tmp=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$tmp" "$log"' EXIT
if ! TMPDIR=$tmp "$target" "$@" 2>"$log"; then
    cat "$log" >&2
    exit 1
fi
scratch=$(grep -o '/[^ :]*/ruxfuzz-[0-9]\{10\}' "$log" | sort -u)
if [ -z "$scratch" ]; then
    echo "the run named no scratch folder" >&2
    exit 1
fi
status=0
for folder in $scratch; do
    if [ -e "$folder" ]; then
        echo "left after the run: $folder" >&2
        rm -rf "$folder"
        status=1
    fi
done
left=$(ls -A "$tmp")
if [ -n "$left" ]; then
    echo "left in TMPDIR after the run: $left" >&2
    status=1
fi
exit $status
