#!/usr/bin/env bash
# Runs one libFuzzer target as a gate: first every input of its committed
# corpus, each of which must pass; then new inputs for a bounded time. Each
# input has a time limit that only a slow path crosses. On any failure it
# prints the input, as base64 and escaped, and the one command that runs it
# again; nothing is retried.
#
#   run_fuzzer.sh FUZZER CORPUS WORK SECONDS
set -uo pipefail

fuzzer=$1
corpus=$2
work=$3
seconds=$4
limits=(-timeout=3 -rss_limit_mb=2048)

rm -rf "$work/found" && mkdir -p "$work/found" "$work/explored" || exit 2

# Prints what failed and how to run it again, then fails.
report() {
  local input
  for input in "$@"; do
    [[ -f $input ]] || continue
    echo "FAIL: this input fails $(basename "$fuzzer") ($(wc -c <"$input") bytes):"
    echo "base64:"
    base64 -w 76 "$input"
    echo "escaped: $(head -c 400 "$input" | od -An -c | tr -s ' ' | tr -d '\n' | cut -c1-600)"
    echo "run it again: $fuzzer ${limits[*]} $input"
  done
  exit 1
}

shopt -s nullglob
seeds=("$corpus"/*)
((${#seeds[@]} > 0)) || { echo "FAIL: no committed corpus in $corpus"; exit 1; }
echo "replaying ${#seeds[@]} committed inputs"
for seed in "${seeds[@]}"; do
  "$fuzzer" "${limits[@]}" "$seed" >"$work/replay.log" 2>&1 ||
    { cat "$work/replay.log"; report "$seed"; }
done

echo "exploring for $seconds s"
"$fuzzer" "${limits[@]}" -max_total_time="$seconds" \
  -artifact_prefix="$work/found/" "$work/explored" "$corpus" \
  >"$work/explore.log" 2>&1
status=$?
tail -n 5 "$work/explore.log"
artifacts=("$work/found"/*)
if ((status != 0 || ${#artifacts[@]} > 0)); then
  cat "$work/explore.log" | tail -n 60
  ((${#artifacts[@]} > 0)) || { echo "FAIL: the fuzzer ended with status $status and left no input"; exit 1; }
  report "${artifacts[@]}"
fi
grep -q 'Done [0-9]* runs' "$work/explore.log" ||
  { echo "FAIL: the fuzzer did not finish its run"; exit 1; }
echo "ok"
