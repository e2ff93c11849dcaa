#!/usr/bin/env bash
# Builds the release program and installs it for this user with aruv-browser-setup: the host and
# its token in ~/.local/share/AruvBrowser, the native-messaging manifests, and (with --agents) the
# MCP server registered with the agent CLIs named.
# Usage: scripts/install.sh EXTENSION_ID [--agents claude,codex,cursor,gemini,qwen|all|none] [more install options]
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "Usage: scripts/install.sh EXTENSION_ID (the id chrome://extensions shows)" >&2; exit 2; }
id="$1"
shift
scripts/setup.sh build
cmake --preset release >/dev/null
cmake --build --preset release -j "${ARUV_JOBS:-$(scripts/jobs.sh)}"
build/release/aruv-browser-setup install --extension-id "$id" "$@"
