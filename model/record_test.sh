#!/usr/bin/env bash
# The record fails closed: one case of record.sh, on small checks, in a
# record of its own. Prints "ok: CASE" and exits 0 when record.sh did what
# the case expects; otherwise says what it did instead and exits 1.
#
#   record_test.sh CASE SPIN CC MODEL WORK
set -uo pipefail

case_name=$1
spin=$2
cc=$3
model=$4
work=$5
record_sh="$(cd "$(dirname "$0")" && pwd)/record.sh"

rm -rf "$work" && mkdir -p "$work" || exit 2
record=$work/record.txt
name=no_deadlock_n1
check=(safety holds -DN=1)
output=$work/output.txt

fail() {
  echo "FAIL: $case_name: $*"
  echo "--- record.sh said:"
  cat "$output" 2>/dev/null
  echo "--- the record:"
  cat "$record" 2>/dev/null
  exit 1
}

key_of() { bash "$record_sh" key "$spin" "$cc" "$@"; }
recorded() {
  bash "$record_sh" recorded "$record" "$1" "$spin" "$cc" "$model" \
    "$work/$1" "${@:2}" >"$output" 2>&1
}
run() {
  bash "$record_sh" run "$record" "$1" "$spin" "$cc" "$model" \
    "$work/$1" "${@:2}" >"$output" 2>&1
}
verify() { bash "$record_sh" verify "$record" "$@" >"$output" 2>&1; }
said() { grep -qF -- "$1" "$output"; }
searched() { [[ -f $work/$1/pan.log ]]; }
header() { printf '# a record\n'; }

key=$(key_of "$model" "${check[@]}") && [[ $key =~ ^[0-9a-f]{64}$ ]] ||
  fail "no key: $key"

case $case_name in
  pass_is_recorded)
    header >"$record"
    recorded "$name" "${check[@]}" || fail "the check did not pass"
    searched "$name" || fail "the check was not searched"
    [[ $(cat "$record") == "$(header; echo "$name $key")" ]] ||
      fail "the record is not its header and the entry"
    ;;
  record_is_made_by_a_pass)
    run "$name" "${check[@]}" || fail "the check did not pass"
    [[ $(grep -v '^#' "$record") == "$name $key" ]] || fail "no entry written"
    verify "$name" || fail "the record it made is refused"
    ;;
  matching_entry_is_not_searched)
    { header; echo "$name $key"; } >"$record"
    cp "$record" "$work/before"
    recorded "$name" "${check[@]}" || fail "the check did not pass"
    said "passed before: $name $key" || fail "not said to have passed before"
    ! searched "$name" || fail "searched again"
    cmp -s "$record" "$work/before" || fail "the record changed"
    ;;
  run_searches_despite_a_matching_entry)
    { header; echo "$name $key"; } >"$record"
    run "$name" "${check[@]}" || fail "the check did not pass"
    searched "$name" || fail "not searched"
    ;;
  stale_entry_is_searched_again)
    stale=$(printf '0%.0s' {1..64})
    { header; echo "aaa_first $stale"; echo "$name $stale"; echo "zzz_last $stale"; } >"$record"
    recorded "$name" "${check[@]}" || fail "the check did not pass"
    said "searching again: $record has $name $stale, stale; its key is now $key" ||
      fail "not said to be stale"
    searched "$name" || fail "not searched"
    [[ $(cat "$record") == "$(header; echo "aaa_first $stale"; echo "$name $key"; echo "zzz_last $stale")" ]] ||
      fail "the stale entry was not replaced in place, the others kept"
    ;;
  failed_check_is_not_recorded)
    header >"$record"
    cp "$record" "$work/before"
    ! recorded fault safety holds -DN=2 -DFAULT_GIVE_BACK -DCHECK_PERMITS ||
      fail "a violated property passed"
    said "FAIL: the property does not hold" || fail "not said to fail"
    cmp -s "$record" "$work/before" || fail "the record changed"
    ;;
  cut_short_check_is_not_recorded)
    header >"$record"
    cp "$record" "$work/before"
    ! PAN_DEPTH=100 recorded permits safety holds -DN=2 -DCHECK_PERMITS ||
      fail "a search cut short passed"
    said "FAIL: the search did not finish" || fail "not said to be cut short"
    cmp -s "$record" "$work/before" || fail "the record changed"
    ;;
  refused_check_is_not_recorded)
    { header; echo "$name $key"; } >"$record"
    ! recorded "$name" safety holds -DN=1 -DCHECK_PERMIT ||
      fail "a misspelt switch passed"
    said "FAIL: unknown switch 'CHECK_PERMIT'" || fail "not refused"
    [[ $(grep -v '^#' "$record") == "$name $key" ]] || fail "the record changed"
    ;;
  key_follows_what_decides)
    # Each variation of the check, and whether it keeps the key.
    { printf '// a comment line\n/* and a comment\n   of two more */\n\n'; cat "$model"; } >"$work/commented.pml"
    sed 's/^#define MEALS (2 \* N)$/#define MEALS (2 * N + 1)/' "$model" >"$work/changed.pml"
    cmp -s "$model" "$work/changed.pml" && fail "the model's MEALS line was not found"
    printf '#ifdef NEVER_TESTED\n#endif\n' | cat - "$model" >"$work/new_switch.pml"
    same() { [[ $(key_of "$@") == "$key" ]] || fail "the key changed: $*"; }
    differs() { [[ $(key_of "$@") != "$key" ]] || fail "the key stayed: $*"; }
    same "$work/commented.pml" "${check[@]}"
    differs "$work/changed.pml" "${check[@]}"
    differs "$work/new_switch.pml" "${check[@]}"
    differs "$model" safety holds -DN=2
    differs "$model" safety holds -DN=1 -DCHECK_PERMITS
    differs "$model" safety "invalid end state" -DN=1
    differs "$model" termination holds -DN=1
    for setting in PAN_DEPTH PAN_MEMLIM PAN_OPTIMIZE PAN_HASH; do
      [[ $(env "$setting=1" bash "$record_sh" key "$spin" "$cc" "$model" "${check[@]}") != "$key" ]] ||
        fail "the key stayed with $setting set"
    done
    # check.sh as a copy beside a copy of record.sh, one comment more.
    mkdir "$work/tools" && cp "${record_sh%/*}"/{record,check}.sh "$work/tools/" &&
      echo "# one more line" >>"$work/tools/check.sh"
    [[ $(bash "$work/tools/record.sh" key "$spin" "$cc" "$model" "${check[@]}") != "$key" ]] ||
      fail "the key stayed with check.sh changed"
    ;;
  malformed_entry_fails)
    for line in "$name ${key:0:63}" "$name ${key^^}" "$name $key extra" " $name $key" "" "$name"; do
      { header; echo "$line"; } >"$record"
      ! verify "$name" || fail "'$line' was taken"
      said "FAIL: $record:2: not an entry" || fail "'$line' not said malformed"
    done
    ;;
  orphan_entry_fails)
    { header; echo "$name $key"; echo "no_such_check_n4 $key"; } >"$record"
    ! verify "$name" || fail "an entry for no check was taken"
    said "FAIL: $record:3: no_such_check_n4 is no check of the record" ||
      fail "not said to name no check"
    ;;
  second_entry_fails)
    { header; echo "$name $key"; echo "$name $key"; } >"$record"
    ! verify "$name" || fail "a second entry was taken"
    said "FAIL: $record:3: a second entry for $name" || fail "not said twice"
    ;;
  missing_record_fails)
    ! verify "$name" || fail "no record was taken"
    said "FAIL: no record at $record" || fail "not said missing"
    ;;
  *)
    echo "FAIL: unknown case '$case_name'"
    exit 2
    ;;
esac
echo "ok: $case_name"
