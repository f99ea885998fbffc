#!/usr/bin/env bash
# Installs a build into a temporary prefix and builds its Debian package, then
# checks that both put the program, its manual page and its licence where
# they belong, and that the package's fields say what it is and needs.
#
#   package_test.sh CMAKE CPACK BUILD_DIR VERSION MANUAL_SOURCE
set -euo pipefail

cmake=$1
cpack=$2
build=$3
version=$4
manual=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The program, the manual page and the licence, under the prefix ROOT.
check_tree() {
  local root=$1
  local program=$root/bin/dining-philosophers
  [[ -x $program ]] || fail "no program at $program"
  local shown
  shown=$("$program" --version)
  [[ $shown == "dining-philosophers $version" ]] ||
    fail "$program --version says '$shown'"
  local page=$root/share/man/man1/dining-philosophers.1.gz
  [[ -f $page ]] || fail "no manual page at $page"
  gzip -dc "$page" | cmp -s - "$manual" ||
    fail "$page is not the manual page $manual"
  local licence=$root/share/doc/dining-philosophers/copyright
  grep -q '^License: Expat$' "$licence" 2>/dev/null ||
    fail "no Expat licence in $licence"
  echo "ok: program, manual page and licence under $root"
}

# The package's field NAME must match the extended regular expression PATTERN.
check_field() {
  local name=$1 pattern=$2 value
  value=$(dpkg-deb --field "$deb" "$name")
  [[ $value =~ $pattern ]] || fail "field $name is '$value'"
  echo "ok: $name: $value"
}

"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
check_tree "$work/prefix"

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
debs=("$work"/package/*.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] ||
  fail "cpack made no single .deb in $work/package"
deb=${debs[0]}

# Nothing but the three files, and the folders that hold them.
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
expected=$(printf '%s\n' ./usr/bin/dining-philosophers \
  ./usr/share/doc/dining-philosophers/copyright \
  ./usr/share/man/man1/dining-philosophers.1.gz)
[[ $files == "$expected" ]] || fail "the package holds: $files"
echo "ok: the package holds exactly the three files"

dpkg-deb --extract "$deb" "$work/root"
check_tree "$work/root/usr"

check_field Package '^dining-philosophers$'
check_field Version "^${version//./\\.}$"
check_field Architecture "^$(dpkg --print-architecture)$"
check_field Maintainer '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$'
check_field Section '^education$'
check_field Description '^dining philosophers simulation'
# Found by dpkg-shlibdeps in the program's own links, not written by hand.
check_field Depends '(^|, )libc6 \(>= [0-9.]+\)'
check_field Depends '(^|, )libstdc\+\+6 \(>= [0-9.]+\)'
