#!/bin/sh
# Runs the stack test. As root: assembles the tree, hands it and a copy of the test to the unprivileged
# user "nobody", grants the copy the low-port capability as the panel's own program file holds it (it
# runs the panel's stages in-process and passes the right on to the servers it starts), and runs it as
# that user (PostgreSQL refuses root). As another user: the test assembles its own tree, and runs
# without the name server.
#   run-as-user.sh TEST_EXE SOURCE_DIR GTEST_FILTER
set -eu
exe=$1 src=$2 filter=$3
if [ "$(id -u)" != 0 ]; then
    exec "$exe" --gtest_filter="$filter"
fi
work=$(mktemp -d /tmp/tavrix-e2e-stack.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 711 "$work" # the web server's workers pass through it; the assembly opens no closed folder
"$src/scripts/assemble-stack" "$work/Tavrix" - >/dev/null
# The build folder may lie where the user cannot reach it (under /root): run a copy of the test.
cp "$exe" "$work/stack-test"
cp "$src/tests/e2e/mail/smtp_sink.py" "$work/" # the mail test's SMTP server, found beside the test
chown -R nobody "$work"
setcap cap_net_bind_service=+p "$work/stack-test" 2>/dev/null ||
    echo "run-as-user.sh: could not grant $work/stack-test the low-port capability" >&2
TAVRIX_E2E_TREE="$work/Tavrix" runuser -u nobody -- "$work/stack-test" --gtest_filter="$filter"
