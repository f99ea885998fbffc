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
# -DN=COUNT, at least 1, is required; -DFAIL_AT=K must name a philosopher,
# 0 <= K < COUNT; no switch may be given twice. A property is refused where it cannot be reached or
# searched: one that needs -DTIMED, -DFAIL_AT or two philosophers without
# them, one that a failed start compiles out or never reaches (the tick
# loop's and the report's), an LTL claim outside a termination search, or a
# termination search without one. EXPECT must be one of the forms above.
#
# It fails closed. A check passes only when pan searched the whole state
# space, storing every state it met (no lossy storage), with the claim it
# was meant to: a search cut short by its depth or memory limit fails,
# whether the property was to hold or a fault to be caught; so does a pan
# that did not run to its end or printed no count of errors, and a
# termination search whose one LTL claim, as SPIN reads the model for these
# switches, is not "ltl termination { <> returned }", or which pan says it
# ignored a claim's name for. Every -D switch must be one the model tests
# (#ifdef, #ifndef, #if defined): a misspelt one fails before anything is
# generated. PAN_DEPTH (default 3000000) and PAN_MEMLIM (megabytes, default
# 8000) set pan's limits, for the tests that show a cut-short search
# failing; PAN_OPTIMIZE (default -O2, and only an optimisation level -O...)
# the compiler's optimisation, and PAN_HASH (default 24) the log2 of pan's
# hash table's slots, for the mutation run's many small searches.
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
case $expect in
  holds | "invalid end state" | "acceptance cycle") ;;
  "assertion violated "*[![:space:]]*) ;;
  *) fail "EXPECT '$expect' is none of: holds, assertion violated ASSERTION, invalid end state, acceptance cycle" ;;
esac
optimize=${PAN_OPTIMIZE:--O2}
[[ $optimize =~ ^-O([0-3sg]|fast)?$ ]] ||
  fail "PAN_OPTIMIZE '$optimize' is no optimisation level (-O...): a switch such as -DHC4 or -DBITSTATE stores states lossily"
[[ ${PAN_HASH:-24} =~ ^[0-9]+$ && ${PAN_DEPTH:-3000000} =~ ^[0-9]+$ && ${PAN_MEMLIM:-8000} =~ ^[0-9]+$ ]] ||
  fail "PAN_HASH, PAN_DEPTH and PAN_MEMLIM must be numbers"
known=$({
  sed -n -E 's/^#[[:space:]]*(ifdef|ifndef)[[:space:]]+([A-Za-z_0-9]+).*/\2/p' "$model"
  grep -oE 'defined\([A-Za-z_0-9]+\)' "$model" | sed -E 's/defined\((.*)\)/\1/'
} | sort -u)
count=
failing=
declare -A seen=()
for switch in "$@"; do
  [[ $switch == -D* ]] || fail "not a -D switch: '$switch'"
  name=${switch#-D}
  name=${name%%=*}
  [[ -z ${seen[$name]-} ]] || fail "-D$name given twice: which one counts is the preprocessor's choice"
  seen[$name]=1
  if [[ $name == N ]]; then
    [[ $switch =~ ^-DN=[1-9][0-9]*$ ]] || fail "'$switch': -DN needs a count of at least 1"
    count=${switch#-DN=}
  elif [[ $name == FAIL_AT ]]; then
    [[ $switch =~ ^-DFAIL_AT=(0|[1-9][0-9]*)$ ]] || fail "'$switch': -DFAIL_AT needs a philosopher's index"
    failing=${switch#-DFAIL_AT=}
  fi
  grep -qxF -- "$name" <<<"$known" || fail "unknown switch '$name': the model tests no such name"
done
[[ -n $count ]] || fail "-DN=COUNT is required: the model's own default is no count a check chose"
[[ -z $failing ]] || ((failing < count)) ||
  fail "-DFAIL_AT=$failing names no philosopher: there are $count, 0 to $((count - 1))"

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
needs CHECK_NO_TICK_AFTER_FAILED_START FAIL_AT "$@"
needs FAULT_FAILED_START_WRITES_TICKS FAIL_AT "$@"
needs FAULT_FAILED_START_REPORTS FAIL_AT "$@"
# A failed start runs no tick loop and writes no report: what is checked
# there, or only there, is never reached.
if given FAIL_AT "$@"; then
  for property in CHECK_TICKS CHECK_STATE_SHOWN CHECK_ENDED_SHOWS_ZERO \
                  CHECK_TIMED_STATES CHECK_REPORT_AFTER_EVERY_SECOND_MEAL \
                  CHECK_NO_TICK_AFTER_EVERYONE_ATE_TWICE CHECK_REPORT \
                  CHECK_NO_LEFTOVER TIMED PROBE_ENDED_SHOWN \
                  PROBE_REPORT_BEFORE_AN_END PROBE_LAST_MEAL_SHOWN_IN_THREE_TICKS; do
    if given "$property" "$@"; then
      fail "$property is never reached with -DFAIL_AT: a failed start runs no tick loop and writes no report"
    fi
  done
fi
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
# The LTL claims as SPIN reads the model for these switches: a termination
# search has the one the property names, word for word, and no other; a
# safety search has none.
claims=$(gcc -std=gnu99 -E -P -x c "$@" "$model" 2>/dev/null | tr -s ' \t\n' ' ' |
  grep -oE 'ltl [A-Za-z_0-9]* *\{[^}]*\}' | sed -E 's/ *\{ */ { /; s/ *\}$/ }/')
if [[ $kind == termination ]]; then
  [[ $claims == "ltl termination { <> returned }" ]] ||
    fail "the termination search needs the one claim 'ltl termination { <> returned }'; the model has: '${claims//$'\n'/; }'"
else
  [[ -z $claims ]] || fail "a safety search with an LTL claim in the model: '${claims//$'\n'/; }'"
fi
"$spin" -a "$@" "$model" >spin.log 2>&1 || { cat spin.log; fail "spin could not generate the verifier"; }
flags=("$optimize" -w -DCOLLAPSE "-DMEMLIM=${PAN_MEMLIM:-8000}")
run=(./pan "-m${PAN_DEPTH:-3000000}" "-w${PAN_HASH:-24}")
if [[ $kind == safety ]]; then
  flags+=(-DSAFETY)
else
  # The model's one claim, checked above: pan takes it without -N.
  run+=(-a -f)
fi
"$cc" "${flags[@]}" -o pan pan.c || fail "the verifier did not compile"
"${run[@]}" >pan.log 2>&1
status=$?
grep -E 'errors:|states, stored|^pan:1:' pan.log
errors=$(sed -n 's/.*errors: \([0-9]*\).*/\1/p' pan.log)
[[ -n $errors ]] || { cat pan.log; fail "pan printed no count of errors (exit status $status)"; }
replay="replay: (cd $work && spin -t -p $* $model)"
# Whatever was expected, the search must have been the one asked for, and
# whole: nothing cut short, every state stored, the right claim. pan stops
# at its first error and says the search is not completed: that alone cuts
# nothing short; a limit it reached does.
cut='max search depth too small|MEMLIM|out of memory|hash table is full'
[[ $errors != 0 ]] || cut+='|Search not completed'
cut=$(grep -m1 -E "$cut" pan.log)
[[ -z $cut ]] || fail "the search did not finish: $cut"
grep -q '^Full statespace search for:' pan.log ||
  fail "pan did not search the whole state space with every state stored: $(grep -m1 'search for:' pan.log)"
ignored=$(grep -m1 -iE -- '-N ignored|only one claim|claim.*not found|no claim' pan.log)
[[ -z $ignored ]] || fail "pan did not search with the claim asked for: $ignored"
if [[ $kind == termination ]]; then
  grep -qE 'never claim[[:space:]]+\+ \(termination\)' pan.log ||
    fail "pan did not search with the claim termination: $(grep -m1 'never claim' pan.log)"
else
  grep -qE 'never claim[[:space:]]+- \(none specified\)' pan.log ||
    fail "a safety search ran with a claim: $(grep -m1 'never claim' pan.log)"
fi
# The first error pan found, by its kind: an assertion and what it says, an
# invalid end state, an acceptance cycle.
found=$(grep -m1 '^pan:1: ' pan.log)
if [[ $expect == holds ]]; then
  [[ $errors == 0 ]] || fail "the property does not hold: ${found#pan:1: }; $replay"
  ((status == 0)) || { cat pan.log; fail "pan ended with status $status"; }
  exit 0
fi
if [[ $errors != 0 && $found == "pan:1: $expect"* && -f $model.trail ]]; then
  echo "ok: rejected with a counterexample; $replay"
  exit 0
fi
fail "the planted fault was not caught as '$expect' (pan found: '${found#pan:1: }')"
