#!/usr/bin/env bash
# Builds, installs the host for a throwaway Chromium profile that loads the test extension
# (tests/extension), starts Chromium (with a window when a display exists, headless otherwise),
# checks every link, and prints how to connect an agent CLI. Ctrl-C closes the browser.
#   scripts/run.sh --fake-extension   the host under the fake extension instead (no browser)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null
scripts/build.sh linux >/dev/null

if [ "${1:-}" = "--fake-extension" ]; then
  shift
  export ARUV_BROWSER_TOKEN="${ARUV_BROWSER_TOKEN:-$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')}"
  # An agent's relay must present the same token: start it with this environment.
  echo "To connect an agent: ARUV_BROWSER_TOKEN=$ARUV_BROWSER_TOKEN $PWD/build/linux/aruv-browser mcp" >&2
  exec node tests/fakes/fake-extension.mjs --bin build/linux/aruv-browser "$@"
fi

# The test extension's fixed key gives it this id.
extension_id=eafakgngoaacenfecaagkolmihjahdcm
setup=build/linux/aruv-browser-setup
profile=$(mktemp -d "${TMPDIR:-/tmp}/aruv-chromium-profile-XXXXXX")
browser_pid=""
cleanup() {
  if [ -n "$browser_pid" ]; then kill -TERM -- "-$browser_pid" 2>/dev/null || true; wait "$browser_pid" 2>/dev/null || true; fi
  rm -rf "$profile"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

installed=$("$setup" install --extension-id "$extension_id" --user-data-dir "$profile")
echo "$installed"
bin=$(sed -n 's/^Installed the host program //p' <<<"$installed")

flags=(--user-data-dir="$profile" --disable-features=DisableLoadExtensionCommandLineSwitch
       --load-extension="$PWD/tests/extension" --no-first-run --no-default-browser-check
       --disable-background-networking --disable-sync --disable-component-update)
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  flags+=(--headless=new)
  echo "No display: Chromium runs headless."
fi
setsid chromium "${flags[@]}" about:blank >"$profile/chromium.log" 2>&1 &
browser_pid=$!

# Chromium starts the host when the extension connects to it; the agent CLI link may still be
# missing, which the check reports.
check=(check --extension-id "$extension_id" --user-data-dir "$profile")
for _ in $(seq 1 60); do
  "$setup" "${check[@]}" | grep -q "holds the same installation token" && break
  sleep 1
done
"$setup" "${check[@]}" || true

cat <<TEXT

Connect an agent CLI to this browser (the MCP server is "$bin mcp"):
  Claude Code:  claude mcp add aruv-browser -- $bin mcp
                claude -p "Open http://example.com and tell me its title" --allowedTools mcp__aruv-browser__open_tab
  Codex:        codex mcp add aruv-browser -- $bin mcp
                (in ~/.codex/config.toml add default_tools_approval_mode = "approve" under [mcp_servers.aruv-browser])
  Cursor:       in ~/.cursor/mcp.json: {"mcpServers":{"aruv-browser":{"command":"$bin","args":["mcp"]}}}

Chromium keeps running with the test extension; press Ctrl-C to close it.
TEXT
wait "$browser_pid"
