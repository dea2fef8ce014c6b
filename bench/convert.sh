#!/usr/bin/env bash
# Converts the real data file into a new database several times and, in the same run, loads the
# same lines with the sqlite3 shell's .import as the peer; prints the medians of wall-clock time
# and of CPU time (user + system), their ratios and our peak memory.
#
#   bench/convert.sh [sqlite|mdb] [RUNS]     (default: sqlite 5; DRELKO_BIN: the programs' folder)
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-sqlite}
runs=${2:-5}
data=../shared/data/KEN_ALL.CSV
convert=${DRELKO_BIN:-build/bin}/drelko-convert
[ -x "$convert" ] || { echo "build first: scripts/build" >&2; exit 1; }
case "$mode" in
  sqlite) ext=sqlite ;;
  mdb) ext=mdb ;;
  *) echo "mode: sqlite or mdb" >&2; exit 2 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
iconv -f CP932 -t UTF-8 "$data" >"$work/ken_all.utf8.csv"

source bench/common.sh

ours=() peer=() ours_cpu=() peer_cpu=() memory=()
for ((i = 1; i <= runs; i++)); do
  rm -f "$work/ours.$ext" "$work/peer.sqlite"
  read -r seconds cpu kib < <(timed '%e %U %S %M' "$convert" --new --quiet "$work/ours.$ext" "$data" |
    cpu_seconds)
  ours+=("$seconds") ours_cpu+=("$cpu") memory+=("$kib")
  read -r seconds cpu _ < <(timed '%e %U %S %M' sqlite3 "$work/peer.sqlite" \
    "CREATE TABLE k (c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14)" \
    ".mode csv" ".import $work/ken_all.utf8.csv k" | cpu_seconds)
  peer+=("$seconds") peer_cpu+=("$cpu")
done

ours_median=$(printf '%s\n' "${ours[@]}" | median)
peer_median=$(printf '%s\n' "${peer[@]}" | median)
ours_cpu_median=$(printf '%s\n' "${ours_cpu[@]}" | median)
peer_cpu_median=$(printf '%s\n' "${peer_cpu[@]}" | median)
memory_peak=$(printf '%s\n' "${memory[@]}" | sort -n | tail -1)
echo "runs:                       $runs ($mode)"
echo "drelko-convert wall median: ${ours_median} s   (${ours[*]})"
echo "sqlite3 .import wall median: ${peer_median} s   (${peer[*]})"
awk -v a="$ours_median" -v b="$peer_median" 'BEGIN {printf "wall ratio:                 %.2f\n", a / b}'
echo "drelko-convert CPU median:  ${ours_cpu_median} s   (${ours_cpu[*]})"
echo "sqlite3 .import CPU median: ${peer_cpu_median} s   (${peer_cpu[*]})"
awk -v a="$ours_cpu_median" -v b="$peer_cpu_median" 'BEGIN {printf "CPU ratio:                  %.2f\n", a / b}'
awk -v k="$memory_peak" 'BEGIN {printf "peak memory (ours):         %.1f MiB\n", k / 1024}'
