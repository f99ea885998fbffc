#!/usr/bin/env bash
# The record of the model checks that passed: one line per check, its name
# and the key of everything that decides its verdict, so that a check whose
# key has not changed need not be searched again.
#
#   record.sh run RECORD NAME SPIN CC MODEL WORK KIND EXPECT [-D...]
#   record.sh recorded RECORD NAME SPIN CC MODEL WORK KIND EXPECT [-D...]
#   record.sh key SPIN CC MODEL KIND EXPECT [-D...]
#   record.sh verify RECORD NAME...
#
# "run" runs check.sh (beside this script) with the arguments after NAME,
# always, and on a pass, and only then, writes NAME's entry with the key of
# that run, in place of any it had. "recorded" passes at once when RECORD's
# entry for NAME holds the key the check has now; otherwise (no entry, or a
# stale one) it does what "run" does. "key" prints the key. "verify" checks
# RECORD as a whole: it must exist, and each line that is not a comment
# (# ...) must be "NAME KEY", NAME one of the names given, once, and KEY 64
# lowercase hexadecimal digits; anything else fails.
#
# The key is the SHA-256 of a text that names, one line each: this key's
# layout, check.sh's contents, SPIN's version, the preprocessor's and the C
# compiler's version and target, the kind, the expected outcome, the -D
# switches, the PAN_* settings check.sh reads, the model's preprocessor lines
# (they decide which switches check.sh knows) and the model as SPIN's
# preprocessor leaves it for those switches, without line markers and blank
# lines. So a comment in the model changes no key; any change to what is
# searched, how, or by which tools does.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)

fail() {
  echo "FAIL: $*"
  exit 1
}

digest() { sha256sum | cut -d' ' -f1; }

# key SPIN CC MODEL KIND EXPECT [-D...]: prints the key.
key() {
  local spin=$1 cc=$2 model=$3 kind=$4 expect=$5
  shift 5
  local preprocessed
  # As SPIN preprocesses a model (spin -a runs "gcc -std=gnu99 -E -x c").
  preprocessed=$(gcc -std=gnu99 -E -P -x c "$@" "$model") ||
    fail "the model could not be preprocessed"
  {
    echo "key layout 1"
    echo "check.sh $(digest <"$here/check.sh")"
    echo "spin $("$spin" -V)"
    echo "preprocessor $(gcc --version | head -n1) $(gcc -dumpmachine)"
    echo "cc $("$cc" --version | head -n1) $("$cc" -dumpmachine)"
    echo "kind $kind"
    echo "expect $expect"
    echo "switches $*"
    for setting in PAN_DEPTH PAN_MEMLIM PAN_OPTIMIZE PAN_HASH; do
      echo "$setting ${!setting-unset}"
    done
    echo "directives $(grep -E '^#|defined\(' "$model" | digest)"
    echo "model $(grep -v '^[[:space:]]*$' <<<"$preprocessed" | digest)"
  } | digest
}

# The entry RECORD holds for NAME, its key alone; nothing when it has none.
entry() {
  local record=$1 name=$2
  [[ -f $record ]] || return 0
  awk -v name="$name" '$1 == name && NF == 2 { print $2; exit }' "$record"
}

# Writes NAME's entry, in place of any it had, the entries in order of name.
write_entry() {
  local record=$1 name=$2 key=$3 lock=$4
  (
    flock 9 || exit 1
    local updated
    updated=$(mktemp "$record.XXXXXX") || exit 1
    {
      if [[ -f $record ]]; then
        grep '^#' "$record"
      else
        echo "# The four-philosopher model checks that passed, each with the key of"
        echo "# what decides its verdict. Written only by model/record.sh, after a"
        echo "# pass; doc/developing.md tells how it is used and refreshed."
      fi
      {
        [[ -f $record ]] && grep -v '^#' "$record" | awk -v name="$name" '$1 != name'
        echo "$name $key"
      } | LC_ALL=C sort
    } >"$updated" && chmod 644 "$updated" && mv "$updated" "$record"
  ) 9>"$lock" || fail "could not write $name's entry in $record"
  echo "recorded: $name $key"
}

# run|recorded RECORD NAME SPIN CC MODEL WORK KIND EXPECT [-D...]
check() {
  local mode=$1 record=$2 name=$3 spin=$4 cc=$5 model=$6 work=$7 kind=$8 expect=$9
  shift 9
  local now
  now=$(key "$spin" "$cc" "$model" "$kind" "$expect" "$@") || { echo "$now"; exit 1; }
  if [[ $mode == recorded ]]; then
    local had
    had=$(entry "$record" "$name")
    if [[ $had == "$now" ]]; then
      echo "passed before: $name $now, as $record has it"
      exit 0
    fi
    if [[ -z $had ]]; then
      echo "searching: $record has no entry for $name"
    else
      echo "searching again: $record has $name $had, stale; its key is now $now"
    fi
  fi
  bash "$here/check.sh" "$spin" "$cc" "$model" "$work" "$kind" "$expect" "$@" ||
    exit 1
  mkdir -p "$(dirname "$work")" || exit 1
  write_entry "$record" "$name" "$now" "$(dirname "$work")/record.lock"
}

# verify RECORD NAME...
verify() {
  local record=$1
  shift
  [[ -f $record ]] || fail "no record at $record: ctest --preset exhaustive writes it"
  local -A known=() seen=()
  local name
  for name in "$@"; do known[$name]=1; done
  local line number=0 entries=0
  while IFS= read -r line || [[ -n $line ]]; do
    ((++number))
    [[ $line == '#'* ]] && continue
    [[ $line =~ ^([a-z0-9_]+)\ [0-9a-f]{64}$ ]] ||
      fail "$record:$number: not an entry (NAME and 64 lowercase hexadecimal digits): '${line//[^[:print:]]/?}'"
    name=${BASH_REMATCH[1]}
    [[ -n ${known[$name]-} ]] || fail "$record:$number: $name is no check of the record"
    [[ -z ${seen[$name]-} ]] || fail "$record:$number: a second entry for $name"
    seen[$name]=1
    ((++entries))
  done <"$record"
  echo "ok: $entries entries for $# checks"
}

mode=${1-}
shift
case $mode in
  run | recorded) (($# >= 8)) || fail "usage: $mode RECORD NAME SPIN CC MODEL WORK KIND EXPECT [-D...]"
    check "$mode" "$@" ;;
  key) (($# >= 5)) || fail "usage: key SPIN CC MODEL KIND EXPECT [-D...]"
    key "$@" ;;
  verify) (($# >= 1)) || fail "usage: verify RECORD NAME..."
    verify "$@" ;;
  *) fail "unknown mode '$mode': run, recorded, key or verify" ;;
esac
