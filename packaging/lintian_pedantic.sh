#!/usr/bin/env bash
# Builds the release package (the hardened build) and holds it to lintian at
# its most exacting: every tag, information and pedantic ones included,
# fails. Run by CI; the package test holds every build's package to
# lintian's errors and warnings.
#
#   lintian_pedantic.sh
set -euo pipefail
cd "$(dirname "$0")/.."

command -v lintian >/dev/null || { echo "FAIL: no lintian: install Debian's lintian"; exit 1; }
cmake --workflow --preset package >/dev/null
shopt -s nullglob
packages=(build/release/packages/*.deb)
((${#packages[@]} == 1)) || { echo "FAIL: ${#packages[@]} packages in build/release/packages"; exit 1; }
findings=$(lintian -I --pedantic "${packages[0]}" 2>&1 | grep -E '^[EWIPX]: ' || true)
[[ -z $findings ]] || { echo "FAIL: lintian -I --pedantic:"; echo "$findings"; exit 1; }
echo "ok: lintian -I --pedantic finds nothing in ${packages[0]}"
