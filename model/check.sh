#!/usr/bin/env bash
# Generates SPIN's verifier for one property of the model, compiles it and
# runs it exhaustively. Prints how many states it took.
#
#   check.sh SPIN CC MODEL WORK KIND EXPECT [-DNAME[=VALUE]...]
#
# KIND is "safety" (assertions and end states: pan without -E, so every end
# state must be a valid one) or "termination" (the LTL property of that
# name, under weak fairness: pan -a -f). EXPECT is "holds", or the text the
# counterexample of a planted fault must show.
set -uo pipefail

spin=$1
cc=$2
model=$3
work=$4
kind=$5
expect=$6
shift 6

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 2
# A copy beside the verifier, where spin -t finds the trail to replay.
cp "$model" . && model=$(basename "$model")
"$spin" -a "$@" "$model" >spin.log 2>&1 || { cat spin.log; exit 2; }
flags=(-O2 -w -DCOLLAPSE -DMEMLIM=8000)
run=(./pan -m3000000)
if [[ $kind == safety ]]; then
  flags+=(-DSAFETY)
else
  run+=(-a -f -N termination)
fi
"$cc" "${flags[@]}" -o pan pan.c || exit 2
"${run[@]}" >pan.log 2>&1
grep -E 'errors:|states, stored|^pan:1:' pan.log
errors=$(sed -n 's/.*errors: \([0-9]*\).*/\1/p' pan.log)
if [[ $expect == holds ]]; then
  [[ $errors == 0 ]] && exit 0
  echo "FAIL: the property does not hold; replay: (cd $work && spin -t -p $* $model)"
  exit 1
fi
if [[ $errors != 0 ]] && grep -qF -- "$expect" pan.log && [[ -f $model.trail ]]; then
  echo "ok: rejected with a counterexample; replay: (cd $work && spin -t -p $* $model)"
  exit 0
fi
echo "FAIL: the planted fault was not caught as '$expect'"
exit 1
