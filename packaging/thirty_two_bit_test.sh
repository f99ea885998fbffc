#!/usr/bin/env bash
# Runs a 32-bit build of the programs where a 32-bit size_t used to wrap
# round: counts whose table is 2^32 bytes or more must get the "no memory"
# line, and counts whose table fits must end cleanly at the first thread that
# cannot start, never with a crash. Then a small full run must be sound.
#
#   thirty_two_bit_test.sh DINING_PHILOSOPHERS DINING_TRANSCRIPT
set -uo pipefail

program=$1
transcript=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

file -L "$program" | grep -q 'ELF 32-bit' || fail "$program is not a 32-bit program"

# COUNT under an address space of 1 GiB: either refused for want of memory,
# or stopped at a thread that cannot start with an abandoned transcript.
check_count() {
  local count=$1
  (ulimit -v 1048576; exec "$program" "$count") >"$work/out" 2>"$work/err"
  local status=$?
  local err
  err=$(cat "$work/err")
  if ((status >= 128)); then
    fail "$count: ended by signal $((status - 128)): $err"
  elif ((status != 1)); then
    fail "$count: exit status $status, not 1"
  elif [[ $err == "dining-philosophers: no memory for a table of $count philosophers" ]]; then
    [[ -s $work/out ]] && fail "$count: output beside the no-memory line"
    echo "ok: $count: $err"
  elif [[ $err =~ ^dining-philosophers:\ cannot\ start\ philosopher\ [0-9]+:\  ]]; then
    local verdict
    verdict=$("$transcript" "$work/out" | tail -n 1)
    [[ $verdict == "abandoned: "*"thread could not start"* ]] ||
      fail "$count: $verdict"
    echo "ok: $count: $err; $verdict"
  else
    fail "$count: unexpected message: $err"
  fi
}

# 2^28 records of 16 bytes are 2^32 bytes: the sizes that wrapped to 0 and
# 16, the largest that does not wrap, the largest count, and one that fits.
for count in 268435456 268435457 268435455 2147483647 20000000; do
  check_count "$count"
done

verdict=$("$program" 2 | "$transcript" | tail -n 1)
[[ $verdict == "sound: 2 philosophers, "* ]] || fail "a run of 2: $verdict"
echo "ok: a run of 2: $verdict"

((failures == 0))
