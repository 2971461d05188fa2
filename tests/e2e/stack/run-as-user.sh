#!/bin/sh
# Runs the stack test. As root: assembles the tree, hands it to the unprivileged user "nobody" (the
# change of owner also drops the low-port capabilities), grants the name server's copy its low-port
# capability again so it can bind port 53, and runs the test as that user (PostgreSQL refuses root).
# As another user: the test assembles its own tree, and runs without the name server.
#   run-as-user.sh TEST_EXE SOURCE_DIR GTEST_FILTER
set -eu
exe=$1 src=$2 filter=$3
if [ "$(id -u)" != 0 ]; then
    exec "$exe" --gtest_filter="$filter"
fi
work=$(mktemp -d /tmp/tavrix-e2e-stack.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$src/scripts/assemble-stack" "$work/Tavrix" - >/dev/null
# The build folder may lie where the user cannot reach it (under /root): run a copy of the test.
cp "$exe" "$work/stack-test"
chown -R nobody "$work"
for named in "$work"/Tavrix/modules/dns/*/named; do
    [ -e "$named" ] || continue
    setcap cap_net_bind_service=+ep "$named" 2>/dev/null ||
        echo "run-as-user.sh: could not grant $named the low-port capability" >&2
done
TAVRIX_E2E_TREE="$work/Tavrix" runuser -u nobody -- "$work/stack-test" --gtest_filter="$filter"
