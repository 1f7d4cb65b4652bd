# Sourced by the test scripts: `begin` marks the start of a part, `took NAME` prints its wall time
# and CPU minutes (user + system of the children waited for since), prefixed by $PART_PREFIX.
# `times` runs in the sourcing shell: in a command substitution it would see a subshell without
# children.
mkdir -p build
cpu_now() {
  times >build/.times
  CPU_NOW=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); print u[1] * 60 + u[2] + s[1] * 60 + s[2] }' build/.times)
}
begin() {
  START=$(date +%s)
  cpu_now
  START_CPU=$CPU_NOW
}
took() {
  cpu_now
  echo "$PART_PREFIX: $1 took $(( $(date +%s) - START )) s, $(awk -v a="$CPU_NOW" -v b="$START_CPU" 'BEGIN { printf "%.1f", (a - b) / 60 }') CPU-minutes"
}
