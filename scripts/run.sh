#!/usr/bin/env bash
# Builds the Linux host and runs it the way Chrome would, with the fake extension standing in for
# Chrome: every JSON line you type is sent to the host as a native message, and every message the
# host sends is printed. Ctrl-D closes the host's stdin, as Chrome does when it goes away.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null
scripts/build.sh linux >/dev/null
export ARUV_BROWSER_TOKEN="${ARUV_BROWSER_TOKEN:-$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')}"
# An agent's relay must present the same token: start it with this environment.
echo "To connect an agent: ARUV_BROWSER_TOKEN=$ARUV_BROWSER_TOKEN $PWD/build/linux/aruv-browser mcp" >&2
exec node tests/fakes/fake-extension.mjs --bin build/linux/aruv-browser "$@"
