#!/usr/bin/env bash
# Measures the built editor on a pseudo-terminal (script(1) provides it):
#   - start-up to Quit, wall time per run, over RUNS runs;
#   - a Scan pass over a file of 32767 records: wall time and the bytes sent
#     to the terminal (the progress numbers are presented a few dozen times
#     a second, not once per record);
#   - CPU time used while idle at the command prompt for IDLE seconds.
# Usage: bench/pty_bench.sh [path/to/kalvore] (default build/kalvore)
set -euo pipefail

binary=$(realpath "${1:-build/kalvore}")
runs=${RUNS:-20}
idle=${IDLE:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 1000 live records: blanks everywhere (security level 8224).
head -c $((128 * 1000)) /dev/zero | tr '\0' ' ' >"$work/USERS"
cd "$work"
export TERM=${TERM_UNDER_TEST:-xterm-256color} LC_ALL=C.UTF-8

start=$(date +%s%N)
for ((i = 0; i < runs; i++)); do
  printf 'Q' | script -qfec "$binary" /dev/null >/dev/null
done
end=$(date +%s%N)
echo "start-up to Quit: $(((end - start) / runs / 1000000)) ms per run ($runs runs, tune included)"

# Scan: a name search that finds nothing reads every record, then Quit.
head -c $((128 * 32767)) /dev/zero | tr '\0' ' ' >"$work/BIG"
start=$(date +%s%N)
bytes=$(printf 'SNNOBODY\rQ' | script -qfec "$binary BIG" /dev/null | wc -c)
end=$(date +%s%N)
echo "scan of 32767 records, start-up to Quit: $(((end - start) / 1000000)) ms, $bytes bytes to the terminal"

# Idle: keep the input open, wait, then read the editor's CPU ticks.
fifo="$work/keys"
mkfifo "$fifo"
script -qfec "$binary" /dev/null <"$fifo" >/dev/null &
runner=$!
exec 3>"$fifo"
sleep 0.5
editor=$(pgrep -n -P "$runner" -f "$binary" || true)
if [[ -z "$editor" ]]; then
  echo "editor did not start" >&2
  exit 1
fi
read -r -a before <"/proc/$editor/stat"
sleep "$idle"
read -r -a after <"/proc/$editor/stat"
ticks=$(((after[13] + after[14]) - (before[13] + before[14])))
echo "idle at the prompt: $ticks clock ticks of CPU in ${idle} s (hz $(getconf CLK_TCK))"
printf 'Q' >&3
exec 3>&-
wait "$runner"
