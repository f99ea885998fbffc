#!/usr/bin/env bash
# Checks that every place that names the release names the project's
# version, the one set in CMakeLists.txt: each program's --version, each
# manual page's .TH line, the newest section of CHANGELOG.md, and the Debian
# package built from this build, its Version field and its changelog's newest
# entry. Each one that says otherwise is named, with what it says.
#
#   versions_test.sh VERSION CPACK BUILD_DIR SOURCE_DIR PROGRAM...
set -euo pipefail

version=$1
cpack=$2
build=$3
source=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

differing=()
# SOURCE says SHOWN, which must be the project's version.
says() {
  local where=$1 shown=$2
  if [[ $shown == "$version" ]]; then
    echo "ok: $where says $shown"
  else
    echo "FAIL: $where says '$shown'"
    differing+=("$where")
  fi
}

for program in "$@"; do
  name=${program##*/}
  shown=$("$program" --version 2>&1 || true)
  says "$name --version" "${shown#"$name "}"

  page=$source/doc/$name.1
  title=$(head -n 1 "$page" 2>/dev/null || true)
  # .TH NAME SECTION DATE "NAME VERSION" "User Commands"
  if [[ $title =~ ^\.TH\ [^\ ]+\ 1\ [0-9-]+\ \"$name\ ([^\"]*)\" ]]; then
    says "doc/$name.1's .TH line" "${BASH_REMATCH[1]}"
  else
    says "doc/$name.1's .TH line" "$title"
  fi
done

heading=$(grep -m 1 '^## ' "$source/CHANGELOG.md" || true)
if [[ $heading =~ ^##\ ([^ ]+)\ \([0-9]{4}-[0-9]{2}-[0-9]{2}\)$ ]]; then
  says "CHANGELOG.md's newest section" "${BASH_REMATCH[1]}"
else
  says "CHANGELOG.md's newest section" "$heading"
fi

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" \
  >"$work/cpack.log" 2>&1 || cat "$work/cpack.log"
debs=("$work"/package/*.deb)
if ((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]]; then
  says "the package's Version field" "$(dpkg-deb --field "${debs[0]}" Version)"
  dpkg-deb --extract "${debs[0]}" "$work/root"
  entry=$(gzip -dc "$work/root/usr/share/doc/dining-philosophers/changelog.gz" |
    head -n 1 || true)
  if [[ $entry =~ ^dining-philosophers\ \(([^\)]*)\)\  ]]; then
    says "the package's changelog" "${BASH_REMATCH[1]}"
  else
    says "the package's changelog" "$entry"
  fi
else
  says "the package" "none: cpack made no single .deb"
fi

if ((${#differing[@]} > 0)); then
  joined=$(printf ', %s' "${differing[@]}")
  echo "FAIL: not the version $version of CMakeLists.txt: ${joined#, }"
  exit 1
fi
echo "ok: all say $version"
