#!/usr/bin/env bash
# Installs a build into a temporary prefix and builds its Debian package, then
# checks that both put the four programs, their manual pages, the changelog
# and the licence where they belong, that the package's fields say what it
# is and needs, and that lintian finds nothing, at its pedantic level.
#
#   package_test.sh CMAKE CPACK LINTIAN BUILD_DIR VERSION DOC_DIR BUILD_TYPE
set -euo pipefail

cmake=$1
cpack=$2
lintian=$3
build=$4
version=$5
doc=$6
build_type=$7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The program NAME and its manual page, under the prefix ROOT.
check_program() {
  local root=$1 name=$2
  local program=$root/bin/$name
  [[ -x $program ]] || fail "no program at $program"
  local shown
  shown=$("$program" --version)
  [[ $shown == "$name $version" ]] || fail "$program --version says '$shown'"
  local page=$root/share/man/man1/$name.1.gz
  [[ -f $page ]] || fail "no manual page at $page"
  gzip -dc "$page" | cmp -s - "$doc/$name.1" ||
    fail "$page is not the manual page $doc/$name.1"
}

# The four programs, their manual pages, the changelog and the licence, under the
# prefix ROOT.
check_tree() {
  local root=$1
  check_program "$root" dining-philosophers
  check_program "$root" dining-transcript
  check_program "$root" dining-check
  check_program "$root" dining-lab
  local licence=$root/share/doc/dining-philosophers/copyright
  grep -q '^License: Expat$' "$licence" 2>/dev/null ||
    fail "no Expat licence in $licence"
  local changelog=$root/share/doc/dining-philosophers/changelog.gz
  gzip -dc "$changelog" 2>/dev/null |
    grep -q "^dining-philosophers (${version//./\\.}) " ||
    fail "no entry for $version in $changelog"
  echo "ok: programs, manual pages, changelog and licence under $root"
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

# Nothing but these files, and the folders that hold them.
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
expected=$(printf '%s\n' ./usr/bin/dining-check \
  ./usr/bin/dining-lab \
  ./usr/bin/dining-philosophers \
  ./usr/bin/dining-transcript \
  ./usr/share/doc/dining-philosophers/changelog.gz \
  ./usr/share/doc/dining-philosophers/copyright \
  ./usr/share/man/man1/dining-check.1.gz \
  ./usr/share/man/man1/dining-lab.1.gz \
  ./usr/share/man/man1/dining-philosophers.1.gz \
  ./usr/share/man/man1/dining-transcript.1.gz)
[[ $files == "$expected" ]] || fail "the package holds: $files"
echo "ok: the package holds exactly the ten files"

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
# Named by hand: dining-check boxes its runs with bwrap.
check_field Depends '(^|, )bubblewrap(,|$)'

# Debian's own checks at their most exacting: any tag fails, information
# and pedantic ones included. A debug build cannot fortify its library calls
# (that needs the optimiser), so that one tag is expected of it, and only of
# it; the release package is held to every tag (lintian_pedantic.sh).
[[ -x $lintian ]] || fail "no lintian at '$lintian': install Debian's lintian"
findings=$("$lintian" -I --pedantic "$deb" 2>&1 | grep -E '^[EWIPX]: ' || true)
but=""
if [[ $build_type == Debug ]]; then
  findings=$(grep -v ': hardening-no-fortify-functions \[usr/bin/[a-z-]*\]$' <<<"$findings" || true)
  but=" but a debug build's unfortified calls"
fi
[[ -z $findings ]] || fail "lintian -I --pedantic: $findings"
echo "ok: lintian -I --pedantic finds nothing$but"
