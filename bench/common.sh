# Shared by the benchmarks: sourced, not run. Needs `work`, a scratch folder.

# GNU time's figures (its -f FORMAT) for one command whose output is thrown away; a failing
# command shows its errors and ends the benchmark.
timed() {
  local format=$1
  shift
  /usr/bin/time -f "$format" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || {
    cat "$work/stderr" >&2
    exit 1
  }
  cat "$work/time"
}

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

# Turns GNU time's "WALL USER SYSTEM REST..." into "WALL CPU REST...", CPU being user + system.
cpu_seconds() { awk '{cpu = $2 + $3; $2 = sprintf("%.2f", cpu); $3 = ""; print}'; }
