#!/usr/bin/env bash
# A C compiler for check.sh's own tests: builds the verifier with the real
# compiler, REAL_CC, and wraps it so that pan's output, whatever it is, ends
# with the line PAN_ALSO_SAYS, as if pan had written it. A test that gives
# it a message check.sh must treat as a failure shows that it does.
set -uo pipefail
"${REAL_CC:?}" "$@" || exit
[[ -f pan ]] || exit 0
mv pan pan.real || exit
cat >pan <<SCRIPT
#!/usr/bin/env bash
./pan.real "\$@"
status=\$?
echo '${PAN_ALSO_SAYS:?}'
exit \$status
SCRIPT
chmod +x pan
