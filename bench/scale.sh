#!/usr/bin/env bash
# Converts postal data files of 1, 4 and 16 times the real file's rows into a new .mdb and a new
# SQLite database, and prints for each size the time per 1,000 rows (wall-clock and CPU), our
# peak memory and the database's size: a cost per row that grows with the rows, or memory that
# does, shows here. The larger files are the real file followed by copies of it in which every
# postal code, old postal code and local-government code is renumbered (the prefecture part of
# the local-government code too), so that the summary tables grow with the rows and no key of
# theirs repeats; they are made once per run, in a temporary folder. One conversion per size and
# storage, to keep the run affordable: compare its figures within one run, not across runs.
#
#   bench/scale.sh [SIZES...]     (default: 1 4 16; DRELKO_BIN: the programs' folder)
set -euo pipefail
cd "$(dirname "$0")/.."

data=../shared/data/KEN_ALL.CSV
convert=${DRELKO_BIN:-build/bin}/drelko-convert
[ -x "$convert" ] || { echo "build first: scripts/build" >&2; exit 1; }
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1 4 16)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source bench/common.sh

# Writes copies 1 to COPIES-1 of the real file into FOLDER/copy.N. A local-government code PPccc
# becomes XYccc, where the letter X and the character Y (0-9, A-Z) number the pair (copy,
# prefecture PP) and so never repeat a real prefecture code, which is all digits. Postal codes and
# old postal codes take, in order of first appearance, numbers that neither the real file nor an
# earlier copy uses. The fields are split at commas, which occur in no field of the real file.
renumbered_copies() {
  LC_ALL=C awk -F, -v OFS=, -v copies="$1" -v folder="$2" '
    function unused(field, width, old,    n) {
      if ((field, old) in given) return given[field, old]
      n = next_free[field]
      while ((field, sprintf("%0" width "d", n)) in used) n++
      next_free[field] = n + 1
      return given[field, old] = sprintf("%0" width "d", n)
    }
    function unquoted(text) { gsub(/"/, "", text); return text }
    BEGIN { digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"; letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ" }
    { used[1, unquoted($2)]; used[2, unquoted($3)] }
    END {
      for (copy = 1; copy < copies; copy++) {
        for (key in given) delete given[key]
        while ((getline < FILENAME) > 0) {
          n = (copy - 1) * 47 + substr($1, 1, 2) - 1
          $1 = substr(letters, int(n / 36) + 1, 1) substr(digits, n % 36 + 1, 1) substr($1, 3)
          $2 = "\"" unused(1, 5, unquoted($2)) "\""
          $3 = "\"" unused(2, 7, unquoted($3)) "\""
          print > (folder "/copy." copy)
        }
        close(FILENAME)
        close(folder "/copy." copy)
      }
    }' "$data"
}

rows=$(wc -l <"$data")
largest=$(printf '%s\n' "${sizes[@]}" | sort -n | tail -1)
renumbered_copies "$largest" "$work"

printf '%-6s %-7s %9s %12s %12s %11s %10s\n' size storage rows "ms/1k wall" "ms/1k CPU" "peak MiB" "file MiB"
for size in "${sizes[@]}"; do
  input=$work/ken_all.$size.csv
  { cat "$data"; for ((copy = 1; copy < size; copy++)); do cat "$work/copy.$copy"; done; } >"$input"
  for ext in mdb sqlite; do
    rm -f "$work/out.$ext"
    read -r seconds cpu kib < <(timed '%e %U %S %M' "$convert" --new --quiet "$work/out.$ext" "$input" |
      cpu_seconds)
    bytes=$(stat -c %s "$work/out.$ext")
    awk -v size="$size" -v ext="$ext" -v rows=$((rows * size)) -v s="$seconds" -v c="$cpu" \
      -v k="$kib" -v b="$bytes" 'BEGIN {
        printf "%-6s %-7s %9d %12.2f %12.2f %11.1f %10.1f\n",
          size "x", ext, rows, s * 1e6 / rows, c * 1e6 / rows, k / 1024, b / 1048576 }'
  done
  rm -f "$input" "$work/out.mdb" "$work/out.sqlite"
done
