#!/usr/bin/env bash
# Generates SPIN's verifier for one property of the model, compiles it and
# runs it exhaustively. Prints how many states it took.
#
#   check.sh SPIN CC MODEL WORK KIND EXPECT [-DNAME[=VALUE]...]
#
# KIND is "safety" (assertions and end states: pan without -E, so every end
# state must be a valid one) or "termination" (the LTL property of that
# name, under weak fairness: pan -a -f). EXPECT is "holds", or how the first
# error pan finds for a planted fault must begin: "assertion violated" and
# the assertion, "invalid end state" or "acceptance cycle", matched against
# that error alone, never against pan's summary.
#
# A property is refused where it cannot be reached or searched: one that
# needs -DTIMED, -DFAIL_AT or two philosophers without them, an LTL claim
# outside a termination search, or a termination search without one.
#
# It fails closed. "holds" passes only when pan searched the whole state
# space: a search cut short by its depth or memory limit, a pan that did not
# run to its end or printed no count of errors, fails. Every -D switch must
# be one the model tests (#ifdef, #ifndef, #if defined): a misspelt one
# fails before anything is generated. PAN_DEPTH (default 3000000) and
# PAN_MEMLIM (megabytes, default 8000) set pan's limits, for the tests that
# show a cut-short search failing; PAN_OPTIMIZE (default -O2) the compiler's
# optimisation, and PAN_HASH (default 24) the log2 of pan's hash table's
# slots, for the mutation run's many small searches.
set -uo pipefail

spin=$1
cc=$2
model=$3
work=$4
kind=$5
expect=$6
shift 6

fail() {
  echo "FAIL: $*"
  exit 1
}

[[ $kind == safety || $kind == termination ]] || fail "unknown kind '$kind'"
known=$({
  sed -n -E 's/^#[[:space:]]*(ifdef|ifndef)[[:space:]]+([A-Za-z_0-9]+).*/\2/p' "$model"
  grep -oE 'defined\([A-Za-z_0-9]+\)' "$model" | sed -E 's/defined\((.*)\)/\1/'
} | sort -u)
count=3
for switch in "$@"; do
  [[ $switch == -D* ]] || fail "not a -D switch: '$switch'"
  name=${switch#-D}
  name=${name%%=*}
  [[ $name != N ]] || count=${switch#-DN=}
  grep -qxF -- "$name" <<<"$known" || fail "unknown switch '$name': the model tests no such name"
done

# Each property searched only where it can be reached: what it needs, and
# the kind of search it is.
has() { [[ " $* " == *" -D$switch_name "* || " $* " == *" -D$switch_name="* ]]; }
given() { local switch_name=$1; shift; has "$@"; }
needs() {
  local property=$1 needed=$2
  shift 2
  if given "$property" "$@" && ! given "$needed" "$@"; then
    fail "$property needs -D$needed: without it the property is never reached"
  fi
}
needs CHECK_TIMED_STATES TIMED "$@"
needs CHECK_START_FAILURE FAIL_AT "$@"
needs FAULT_DRAIN_ONE_MORE FAIL_AT "$@"
needs FAULT_DRAIN_ONE_LESS FAIL_AT "$@"
if given CHECK_TERMINATION "$@" && [[ $kind != termination ]]; then
  fail "CHECK_TERMINATION is an LTL claim: only a termination search looks at it"
fi
if [[ $kind == termination ]] && ! given CHECK_TERMINATION "$@"; then
  fail "a termination search needs its LTL claim, -DCHECK_TERMINATION"
fi
for property in CHECK_ENDED_SHOWS_ZERO PROBE_ENDED_SHOWN; do
  if given "$property" "$@" && ((count < 2)); then
    fail "$property needs two philosophers or more: with one no tick shows an ended one"
  fi
done

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 2
# A copy beside the verifier, where spin -t finds the trail to replay.
cp "$model" . && model=$(basename "$model")
"$spin" -a "$@" "$model" >spin.log 2>&1 || { cat spin.log; fail "spin could not generate the verifier"; }
flags=("${PAN_OPTIMIZE:--O2}" -w -DCOLLAPSE "-DMEMLIM=${PAN_MEMLIM:-8000}")
run=(./pan "-m${PAN_DEPTH:-3000000}" "-w${PAN_HASH:-24}")
if [[ $kind == safety ]]; then
  flags+=(-DSAFETY)
else
  run+=(-a -f -N termination)
fi
"$cc" "${flags[@]}" -o pan pan.c || fail "the verifier did not compile"
"${run[@]}" >pan.log 2>&1
status=$?
grep -E 'errors:|states, stored|^pan:1:' pan.log
errors=$(sed -n 's/.*errors: \([0-9]*\).*/\1/p' pan.log)
[[ -n $errors ]] || { cat pan.log; fail "pan printed no count of errors (exit status $status)"; }
replay="replay: (cd $work && spin -t -p $* $model)"
# The first error pan found, by its kind: an assertion and what it says, an
# invalid end state, an acceptance cycle.
found=$(grep -m1 '^pan:1: ' pan.log)
if [[ $expect == holds ]]; then
  [[ $errors == 0 ]] || fail "the property does not hold: ${found#pan:1: }; $replay"
  ((status == 0)) || { cat pan.log; fail "pan ended with status $status"; }
  cut=$(grep -m1 -E 'max search depth too small|Search not completed|MEMLIM|out of memory|hash table is full' pan.log)
  [[ -z $cut ]] || fail "the search did not finish: $cut"
  exit 0
fi
if [[ $errors != 0 && $found == "pan:1: $expect"* && -f $model.trail ]]; then
  echo "ok: rejected with a counterexample; $replay"
  exit 0
fi
fail "the planted fault was not caught as '$expect' (pan found: '${found#pan:1: }')"
