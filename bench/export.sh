#!/usr/bin/env bash
# Converts the real data file into a new .mdb once, then exports its table 郵便番号 several times
# with drelko-mdb and, in the same run, with mdbtools' mdb-export (in the same CSV form); prints
# the medians and how many times faster ours is.
#
#   bench/export.sh [RUNS]     (default: 5; DRELKO_BIN: the programs' folder)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
data=../shared/data/KEN_ALL.CSV
bin=${DRELKO_BIN:-build/bin}
[ -x "$bin/drelko-mdb" ] && [ -x "$bin/drelko-convert" ] || { echo "build first: scripts/build" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/drelko-convert" --new --quiet "$work/ken.mdb" "$data" >/dev/null

source bench/common.sh

ours=() peer=()
for ((i = 1; i <= runs; i++)); do
  ours+=("$(timed %e "$bin/drelko-mdb" export "$work/ken.mdb" 郵便番号)")
  peer+=("$(timed %e mdb-export -D '%Y-%m-%d %H:%M:%S' -b hex "$work/ken.mdb" 郵便番号)")
done

ours_median=$(printf '%s\n' "${ours[@]}" | median)
peer_median=$(printf '%s\n' "${peer[@]}" | median)
echo "runs:                      $runs"
echo "drelko-mdb export median:  ${ours_median} s   (${ours[*]})"
echo "mdb-export median:         ${peer_median} s   (${peer[*]})"
awk -v a="$ours_median" -v b="$peer_median" 'BEGIN {printf "ours is faster by:         %.1f x\n", b / a}'
