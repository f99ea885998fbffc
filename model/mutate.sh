#!/usr/bin/env bash
# Mutation testing of the model: makes its mutants (mutants.awk), runs the
# checks on each at two philosophers (and the start-failure checks at three),
# in parallel, each mutant stopping at
# its first failing check, and fails unless every mutant is rejected or
# listed in EQUIVALENTS (one "KEY<TAB>reason" a line, KEY as mutants.awk
# prints it) as one that no check could tell from the model. Prints the
# score, killed / all, and each mutant that survived.
#
#   mutate.sh SPIN CC MODEL WORK EQUIVALENTS [JOBS]
#
# A mutant that SPIN cannot even read (a swap that breaks the syntax) is
# no mutant, and is counted apart. An equivalent that is killed, or that
# names no mutant, fails the run too: the list must say what is so.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)

# The checks, cheapest and likeliest to fail first: NAME KIND EXPECT FLAGS...
checks() {
  local property
  for property in PERMITS CYCLE STATE_SHOWN TICK_ORDER REPORT THIRD_MEAL \
                  EATING_COUNT JOINED ENDED_SHOWS_ZERO \
                  NO_TICK_AFTER_EVERYONE_ATE_TWICE \
                  REPORT_AFTER_EVERY_SECOND_MEAL \
                  WAITING_BETWEEN_HUNGRY_AND_EATING; do
    echo "$property safety holds -DN=2 -DCHECK_$property"
  done
  echo "no_deadlock safety holds -DN=2"
  echo "ticks safety holds -DN=2 -DCHECK_TICKS"
  echo "ticks_timed safety holds -DN=2 -DTIMED -DCHECK_TICKS"
  echo "timed_states safety holds -DN=2 -DTIMED -DCHECK_TIMED_STATES"
  echo "termination termination holds -DN=2 -DCHECK_TERMINATION"
  echo "start_failure safety holds -DN=2 -DFAIL_AT=1 -DCHECK_START_FAILURE"
  echo "start_failure_joined safety holds -DN=2 -DFAIL_AT=1 -DCHECK_JOINED"
  echo "start_failure_termination termination holds -DN=2 -DFAIL_AT=1 -DCHECK_TERMINATION"
  echo "start_failure_tick_order safety holds -DN=2 -DFAIL_AT=1 -DCHECK_TICK_ORDER"
  # Where the start of the second philosopher fails, the first one's end
  # leaves the loop's counter elsewhere than where the releases begin.
  echo "start_failure_n3 safety holds -DN=3 -DFAIL_AT=2 -DCHECK_START_FAILURE"
  echo "start_failure_joined_n3 safety holds -DN=3 -DFAIL_AT=2 -DCHECK_JOINED"
  echo "leftover_possible safety assertion_violated -DN=2 -DCHECK_NO_LEFTOVER"
  echo "meal_before_released_line_possible safety assertion_violated -DN=2 -DPROBE_MEAL_BEFORE_ITS_RELEASED_LINE"
  echo "ended_shown_possible safety assertion_violated -DN=2 -DPROBE_ENDED_SHOWN"
}

# One mutant: "ID killed NAME", "ID survived", "ID stillborn", or "ID
# undecided NAME" when a check failed without a counterexample (a search
# cut short, a verifier that did not build): that is no kill.
run_mutant() {
  local spin=$1 cc=$2 work=$3 id=$4
  local model=$work/mutants/$id.pml folder=$work/runs/$id
  mkdir -p "$folder"
  if ! (cd "$folder" && "$spin" -a -DN=2 "$model" >/dev/null 2>&1); then
    echo "$id stillborn"
    return
  fi
  local name kind expect flags
  while read -r name kind expect flags; do
    expect=${expect//_/ }
    # shellcheck disable=SC2086  # the flags are words
    local said
    if ! said=$(PAN_OPTIMIZE=-O0 PAN_HASH=20 PAN_DEPTH=200000 \
      bash "$here/check.sh" "$spin" "$cc" "$model" "$folder/$name" "$kind" \
        "$expect" $flags 2>&1); then
      # A kill is a real counterexample: a property that does not hold, or
      # a run the model must show that the mutant cannot.
      if grep -qE '^FAIL: (the property does not hold|the planted fault was not caught)' <<<"$said"; then
        echo "$id killed $name"
      else
        echo "$id undecided $name"
      fi
      rm -rf "$folder"
      return
    fi
  done < <(checks)
  rm -rf "$folder"
  echo "$id survived"
}

if [[ ${1:-} == --run-mutant ]]; then
  shift
  run_mutant "$@"
  exit 0
fi

spin=$1
cc=$2
model=$3
work=$4
equivalents=$5
jobs=${6:-$(nproc)}

rm -rf "$work" && mkdir -p "$work/mutants" "$work/runs" || exit 2
awk -v out="$work/mutants" -f "$here/mutants.awk" "$model" >"$work/list" ||
  { echo "FAIL: the mutants could not be made"; exit 1; }
cut -f1 "$work/list" |
  xargs -P "$jobs" -I{} bash "$0" --run-mutant "$spin" "$cc" "$work" {} \
    >"$work/results"
[[ $(wc -l <"$work/results") == $(wc -l <"$work/list") ]] ||
  { echo "FAIL: not every mutant was run"; exit 1; }

declare -A key_of equivalent
while IFS=$'\t' read -r id key; do
  key_of[$id]=$key
done <"$work/list"
while IFS=$'\t' read -r key reason; do
  [[ -z $key || $key == \#* ]] && continue
  [[ -n $reason ]] || { echo "FAIL: no reason given for '$key'"; exit 1; }
  equivalent[$key]=$reason
done <"$equivalents"

all=0 killed=0 stillborn=0 listed=0 failed=0
declare -A found
while read -r id outcome check; do
  key=${key_of[$id]}
  found[$key]=1
  case $outcome in
    stillborn) ((stillborn++)); continue ;;
    undecided) ((all++, failed++))
      echo "FAIL: $check decided nothing of a mutant (no counterexample, the check itself failed): $key" ;;
    killed) ((all++, killed++))
      if [[ -n ${equivalent[$key]:-} ]]; then
        echo "FAIL: listed as equivalent, but killed by $check: $key"
        ((failed++))
      fi ;;
    survived) ((all++))
      if [[ -n ${equivalent[$key]:-} ]]; then
        ((listed++))
      else
        echo "SURVIVED: $key ($work/mutants/$id.pml)"
        ((failed++))
      fi ;;
  esac
done < <(sort "$work/results")
for key in "${!equivalent[@]}"; do
  [[ -n ${found[$key]:-} ]] ||
    { echo "FAIL: the equivalent '$key' names no mutant"; ((failed++)); }
done
echo "mutation score: $killed killed of $all mutants; $listed equivalent (listed); $stillborn not valid Promela, left out"
((failed == 0)) || { echo "FAIL: $failed mutants neither killed nor rightly listed"; exit 1; }
echo "ok: every mutant that is not equivalent was killed"
