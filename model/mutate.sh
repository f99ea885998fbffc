#!/usr/bin/env bash
# Mutation testing of the model: makes its mutants (mutants.awk), runs the
# checks on each at one philosopher and then at two (and the start-failure
# checks at three), in parallel, each mutant stopping at its first failing
# check, and fails unless every mutant is rejected or
# listed in EQUIVALENTS as one that no run of the model could tell from it.
# Prints the score, killed / all, and each mutant that survived.
#
# EQUIVALENTS has one "KEY<TAB>PROOF<TAB>reason" a line, KEY as mutants.awk
# prints it. PROOF is what is checked of the reason, and the run fails when
# it is false:
#   holds EXPR       the model with assert(EXPR) just before the changed
#                    statement holds, at one to three philosophers, timed,
#                    and with a failed start: the statement changes nothing
#   commute          the two swapped statements commute (mutants.awk says
#                    why not when they do not)
#   rests on NAME    the reason rests on property NAME, which must hold at
#                    one to three philosophers
#   argued           an argument in words that no check states; the run
#                    lists each one
#
#   mutate.sh SPIN CC MODEL WORK EQUIVALENTS [JOBS [PAGE...]]
#
# JOBS (by default one a core) is how many reasons are checked at once, and
# then how many mutants are run at once.
#
# Each PAGE must state the score, as "of its M mutants, K are killed", so
# that the text cannot go stale.
#
# With MUTATE_LISTED_ONLY=1 only the mutants EQUIVALENTS lists are run, to
# show that one listed wrongly is refused.
#
# A mutant that SPIN cannot even read (a swap that breaks the syntax) is
# no mutant, and is counted apart. An equivalent that is killed, or that
# names no mutant, fails the run too: the list must say what is so.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# The proofs' checks run with check.sh's own limits, the mutants' with those
# run_mutant sets: none comes from the environment.
unset PAN_DEPTH PAN_MEMLIM PAN_OPTIMIZE PAN_HASH

# The checks, cheapest and likeliest to fail first, at one philosopher and
# then at two: NAME KIND EXPECT FLAGS...
checks() {
  local property count
  for count in 1 2; do
    for property in PERMITS CYCLE STATE_SHOWN TICK_ORDER REPORT THIRD_MEAL \
                    EATING_COUNT JOINED ENDED_SHOWS_ZERO \
                    NO_TICK_AFTER_EVERYONE_ATE_TWICE \
                    REPORT_AFTER_EVERY_SECOND_MEAL \
                    WAITING_BETWEEN_HUNGRY_AND_EATING; do
      # With one philosopher no tick shows an ended one.
      [[ $count == 1 && $property == ENDED_SHOWS_ZERO ]] && continue
      echo "${property}_n$count safety holds -DN=$count -DCHECK_$property"
    done
    echo "no_deadlock_n$count safety holds -DN=$count"
    echo "ticks_n$count safety holds -DN=$count -DCHECK_TICKS"
    echo "ticks_timed_n$count safety holds -DN=$count -DTIMED -DCHECK_TICKS"
    echo "timed_states_n$count safety holds -DN=$count -DTIMED -DCHECK_TIMED_STATES"
    echo "termination_n$count termination holds -DN=$count -DCHECK_TERMINATION"
    local failing=$((count - 1))
    for property in START_FAILURE JOINED TICK_ORDER NO_TICK_AFTER_FAILED_START; do
      echo "start_failure_${property}_n$count safety holds -DN=$count -DFAIL_AT=$failing -DCHECK_$property"
    done
    echo "start_failure_termination_n$count termination holds -DN=$count -DFAIL_AT=$failing -DCHECK_TERMINATION"
  done
  # Where the start of the second philosopher fails, the first one's end
  # leaves the loop's counter elsewhere than where the releases begin.
  echo "start_failure_n3 safety holds -DN=3 -DFAIL_AT=2 -DCHECK_START_FAILURE"
  echo "start_failure_joined_n3 safety holds -DN=3 -DFAIL_AT=2 -DCHECK_JOINED"
  echo "leftover_possible safety assertion_violated_(permits==0) -DN=2 -DCHECK_NO_LEFTOVER"
  echo "meal_before_released_line_possible safety assertion_violated_(mealLines<=(1+releasedLines)) -DN=2 -DPROBE_MEAL_BEFORE_ITS_RELEASED_LINE"
  echo "ended_shown_possible safety assertion_violated__!(endedAtTick[i]) -DN=2 -DPROBE_ENDED_SHOWN"
  echo "report_before_an_end_possible safety assertion_violated_(finished==2) -DN=2 -DPROBE_REPORT_BEFORE_AN_END"
  echo "last_meal_shown_in_three_ticks_possible safety assertion_violated_(lastMealShown<3) -DN=1 -DPROBE_LAST_MEAL_SHOWN_IN_THREE_TICKS"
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
    local said
    # Every limit set here: none is taken from the environment.
    # shellcheck disable=SC2086  # the flags are words
    if ! said=$(PAN_OPTIMIZE=-O0 PAN_HASH=20 PAN_DEPTH=200000 PAN_MEMLIM=2000 \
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

# Each count and kind of run a statement may be part of.
configurations() {
  printf '%s\n' "-DN=1" "-DN=2" "-DN=3" "-DN=1 -DTIMED" "-DN=2 -DTIMED" \
                 "-DN=1 -DFAIL_AT=0" "-DN=2 -DFAIL_AT=1" "-DN=3 -DFAIL_AT=2" \
                 "-DN=2 -DFAIL_AT=0"
}

# Checks what PROOF says of the equivalent mutant KEY; prints what failed.
check_proof() {
  local key=$1 proof=$2 folder=$work/proofs/$3 flags count
  mkdir -p "$folder"
  case $proof in
    "holds "*)
      awk -v out="$folder" -v prove="$key" -v assertion="${proof#holds }" \
        -f "$here/mutants.awk" "$model"
      [[ -f $folder/witness.pml ]] || { echo "no statement to hold '${proof#holds }' before"; return; }
      while read -r flags; do
        # shellcheck disable=SC2086  # the flags are words
        bash "$here/check.sh" "$spin" "$cc" "$folder/witness.pml" "$folder/run" \
          safety holds $flags >"$folder/said" 2>&1 ||
          { echo "'${proof#holds }' does not hold ($flags): $(tail -n 1 "$folder/said")"; return; }
      done < <(configurations) ;;
    commute)
      awk -v out="$folder" -v prove="$key" -f "$here/mutants.awk" "$model"
      [[ $(cat "$folder/proof" 2>/dev/null) == "commute: yes" ]] ||
        echo "the two do not commute: $(cat "$folder/proof" 2>/dev/null)" ;;
    "rests on "*)
      for count in 1 2 3; do
        bash "$here/check.sh" "$spin" "$cc" "$model" "$folder/run" safety holds \
          "-DN=$count" "-DCHECK_${proof#rests on }" >"$folder/said" 2>&1 ||
          { echo "${proof#rests on } does not hold at $count: $(tail -n 1 "$folder/said")"; return; }
      done ;;
    argued) ;;
    *) echo "unknown proof '$proof'" ;;
  esac
}

spin=$1
cc=$2
model=$(realpath "$3")
work=$4
equivalents=$5
jobs=${6:-$(nproc)}
pages=("${@:7}")

rm -rf "$work" && mkdir -p "$work/mutants" "$work/runs" "$work/proofs" || exit 2
awk -v out="$work/mutants" -f "$here/mutants.awk" "$model" >"$work/list" ||
  { echo "FAIL: the mutants could not be made"; exit 1; }

declare -A key_of equivalent proof_of
while IFS=$'\t' read -r id key; do
  key_of[$id]=$key
done <"$work/list"
# The reasons are checked JOBS at a time, each into a file of its own, and
# what failed is said in the list's order.
proofs=0 argued=0 failed=0
checking=()
while IFS=$'\t' read -r key proof reason; do
  [[ -z $key || $key == \#* ]] && continue
  [[ -n $proof && -n $reason ]] || { echo "FAIL: no proof or no reason given for '$key'"; wait; exit 1; }
  equivalent[$key]=$reason
  proof_of[$key]=$proof
  ((++proofs))
  if [[ $proof == argued ]]; then
    ((++argued))
    echo "argued, not checked: $key"
    continue
  fi
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n; done
  check_proof "$key" "$proof" "$proofs" >"$work/proofs/$proofs.said" &
  checking[$proofs]=$key
done <"$equivalents"
wait
for number in "${!checking[@]}"; do
  said=$(<"$work/proofs/$number.said")
  [[ -z $said ]] || { echo "FAIL: the reason for '${checking[$number]}' is not shown true: $said"; ((failed++)); }
done
((failed == 0)) || { echo "FAIL: $failed reasons are not shown true"; exit 1; }

if [[ ${MUTATE_LISTED_ONLY-} == 1 ]]; then
  while IFS=$'\t' read -r id key; do
    [[ -z ${equivalent[$key]-} ]] || printf '%s\t%s\n' "$id" "$key"
  done <"$work/list" >"$work/listed" && mv "$work/listed" "$work/list"
fi
cut -f1 "$work/list" |
  xargs -P "$jobs" -I{} bash "$0" --run-mutant "$spin" "$cc" "$work" {} \
    >"$work/results"
[[ $(wc -l <"$work/results") == $(wc -l <"$work/list") ]] ||
  { echo "FAIL: not every mutant was run"; exit 1; }

all=0 killed=0 stillborn=0 listed=0 checked=0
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
        ((++listed))
        [[ ${proof_of[$key]} == argued ]] || ((++checked))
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
echo "mutation score: $killed killed of $all mutants; $listed equivalent (listed, $checked of them with their reason checked); $stillborn not valid Promela, left out"
((failed == 0)) || { echo "FAIL: $failed mutants neither killed nor rightly listed"; exit 1; }
for page in "${pages[@]}"; do
  tr -s ' \n' ' ' <"$page" | grep -qiF "of its $all mutants, $killed are killed" ||
    { echo "FAIL: $page does not state this score as 'of its $all mutants, $killed are killed'"; exit 1; }
done
echo "ok: every mutant that is not equivalent was killed"
