#!/usr/bin/env bash
# Runs one libFuzzer target, in one of two ways:
#
#   run_fuzzer.sh gate FUZZER CORPUS WORK RUNS
#     The gate: every input of the committed corpus, each of which must pass;
#     then RUNS new inputs made from that corpus with a fixed seed, starting
#     from an empty working corpus each time, so that the gate tries the same
#     inputs on every run and every machine: a failure reproduces, and a pass
#     means the same everywhere.
#
#   run_fuzzer.sh explore FUZZER CORPUS WORK SECONDS
#     Open-ended exploration for SECONDS with a seed of the fuzzer's own
#     choosing. New inputs that reach new code are merged into CORPUS, and a
#     failing input is copied there too, named found-*, to be committed with
#     its fix: the gate then replays both.
#
# Each input has a time limit that only a slow path crosses. On any failure
# it prints the input, as base64 and escaped, and the one command that runs
# it again; nothing is retried. An unknown mode or a missing argument fails.
set -uo pipefail

usage() {
  echo "usage: run_fuzzer.sh gate|explore FUZZER CORPUS WORK RUNS|SECONDS" >&2
  exit 2
}
(($# == 5)) || usage
mode=$1
fuzzer=$2
corpus=$3
work=$4
amount=$5
[[ $mode == gate || $mode == explore ]] || usage
[[ $amount =~ ^[1-9][0-9]*$ ]] || usage
[[ -x $fuzzer ]] || { echo "FAIL: no fuzzer at $fuzzer"; exit 1; }
limits=(-timeout=3 -rss_limit_mb=2048)
readonly seed=20261223

rm -rf "$work" && mkdir -p "$work/found" "$work/explored" || exit 2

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
    if [[ $mode == explore ]]; then
      cp "$input" "$corpus/found-$(sha1sum <"$input" | cut -c1-12)"
      echo "copied into $corpus: commit it with the fix"
    fi
  done
  exit 1
}

shopt -s nullglob
seeds=("$corpus"/*)
((${#seeds[@]} > 0)) || { echo "FAIL: no committed corpus in $corpus"; exit 1; }
echo "replaying ${#seeds[@]} committed inputs"
for input in "${seeds[@]}"; do
  "$fuzzer" "${limits[@]}" "$input" >"$work/replay.log" 2>&1 ||
    { cat "$work/replay.log"; report "$input"; }
done

# The same inputs on every run of the gate: a fixed seed, no reloading of
# the corpus on a timer, and no address randomisation (addresses reach the
# fuzzer's choices through the comparisons it watches).
if [[ $mode == gate ]]; then
  setarch -R true 2>/dev/null ||
    { echo "FAIL: setarch -R cannot turn off address randomisation here"; exit 1; }
  echo "running $amount inputs from seed $seed"
  run=(setarch -R "$fuzzer" -seed="$seed" -runs="$amount" -reload=0)
else
  echo "exploring for $amount s"
  run=("$fuzzer" -max_total_time="$amount")
fi
"${run[@]}" "${limits[@]}" -artifact_prefix="$work/found/" \
  "$work/explored" "$corpus" >"$work/explore.log" 2>&1
status=$?
tail -n 5 "$work/explore.log"
artifacts=("$work/found"/*)
if ((status != 0 || ${#artifacts[@]} > 0)); then
  tail -n 60 "$work/explore.log"
  ((${#artifacts[@]} > 0)) || { echo "FAIL: the fuzzer ended with status $status and left no input"; exit 1; }
  report "${artifacts[@]}"
fi
grep -q 'Done [0-9]* runs' "$work/explore.log" ||
  { echo "FAIL: the fuzzer did not finish its run"; exit 1; }
if [[ $mode == explore ]]; then
  before=${#seeds[@]}
  "$fuzzer" -merge=1 "$corpus" "$work/explored" >"$work/merge.log" 2>&1 ||
    { tail -n 20 "$work/merge.log"; echo "FAIL: the merge into $corpus failed"; exit 1; }
  added=("$corpus"/*)
  echo "merged $((${#added[@]} - before)) new inputs into $corpus"
fi
echo "ok"
