#!/usr/bin/env bash
# Builds the Linux programs and runs them for a throwaway Chromium profile that loads the test
# extension (extension/): the host, its token and the profile live in one temporary folder
# that Ctrl-C removes with every process of the run. Prints how to connect an agent CLI.
#   scripts/run.sh [--port PORT]
#   scripts/run.sh --fake-extension [--port PORT] [--delay MS] [--size BYTES]
#       the host under the fake extension instead (no browser); each JSON line typed is sent to it
# ARUV_PREBUILT=DIR runs the aruv-browser and aruv-browser-setup already built in DIR instead of
# building them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() {
  sed -n '5,7s/^#  *//p' "$0" | sed 's/^/  /' >&2
  exit 2
}

mode=browser
port=""
demo_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --fake-extension) mode=fake ;;
    --port)
      [ $# -ge 2 ] || usage
      port="$2"; shift ;;
    --delay|--size)
      [ $# -ge 2 ] || usage
      demo_args+=("$1" "$2"); shift ;;
    -h|--help) usage ;;
    *) echo "Unknown option $1." >&2; usage ;;
  esac
  shift
done
if [ -n "$port" ] && ! { [[ "$port" =~ ^[0-9]{1,5}$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ]; }; then
  echo "--port needs a port number from 1 to 65535, not \"$port\"." >&2
  exit 2
fi
[ "$mode" = fake ] || [ "${#demo_args[@]}" -eq 0 ] || { echo "--delay and --size belong to --fake-extension." >&2; exit 2; }

stage() { printf '\n==> %s\n' "$*"; }

# Whether something on this machine accepts connections on the loopback port.
port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# The port the run's host listens on: --port, else the default one when it is free (another run or
# an installed host may hold it), else the next free one.
choose_port() {
  if [ -n "$port" ]; then
    if port_taken "$port"; then
      echo "Port $port is in use on 127.0.0.1; choose another with --port." >&2
      exit 1
    fi
    return
  fi
  for candidate in $(seq 47831 47930); do
    if ! port_taken "$candidate"; then port=$candidate; return; fi
  done
  echo "No free port from 47831 to 47930 on 127.0.0.1; choose one with --port." >&2
  exit 1
}

# Before the build, so a taken port is reported at once.
choose_port
export ARUV_BROWSER_PORT=$port

stage "Setting up: the build's tools and libraries, Chromium and Node.js (scripts/setup.sh run)"
scripts/setup.sh run

if [ -n "${ARUV_PREBUILT:-}" ]; then
  programs=$(cd "$ARUV_PREBUILT" && pwd)
  stage "Using the programs already built in $programs"
else
  stage "Building aruv-browser and aruv-browser-setup (build/release)"
  if [ ! -f build/release/build.ninja ]; then
    log=$(mktemp)
    cmake --preset release >"$log" 2>&1 || { cat "$log" >&2; rm -f "$log"; exit 1; }
    rm -f "$log"
  fi
  cmake --build --preset release
  programs=$root/build/release
fi
setup=$programs/aruv-browser-setup
for program in "$programs/aruv-browser" "$setup"; do
  [ -x "$program" ] || { echo "$program is missing." >&2; exit 1; }
done

# Everything the run writes goes below one folder: the host's data folder (its program copy, token
# and chat files; LOCALAPPDATA is where the host, the setup tool and the relay look), the browser
# profile with the manifest, Chromium's own configuration and temporary files.
run=$(mktemp -d "${TMPDIR:-/tmp}/aruv-run-XXXXXX")
data=$run/data
export LOCALAPPDATA=$data
unset ARUV_BROWSER_TOKEN
browser_pid=""

# The run's processes: those whose command line names the run's folder (Chromium and its helpers
# by their profile, the host by its program).
run_processes() {
  local file pid
  # shellcheck disable=SC2013  # the names are /proc/PID/cmdline
  for file in $(grep -lzF -- "$run/" /proc/[0-9]*/cmdline 2>/dev/null); do
    pid=${file#/proc/}
    pid=${pid%/cmdline}
    # grep itself matched its own command line, and is gone by now.
    [ "$pid" != $$ ] && kill -0 "$pid" 2>/dev/null && echo "$pid"
  done
  return 0
}

cleanup() {
  trap '' INT TERM
  if [ -n "$browser_pid" ] && kill -0 "$browser_pid" 2>/dev/null; then
    echo "Closing Chromium ..."
    kill -TERM -- "-$browser_pid" 2>/dev/null || true
  fi
  # Chromium closes the host's stdin when it ends, and the host then ends what it started.
  local left
  for _ in $(seq 1 100); do
    left=$(run_processes)
    [ -n "$left" ] || break
    sleep 0.1
  done
  left=$(run_processes)
  # shellcheck disable=SC2086
  [ -z "$left" ] || kill -KILL $left 2>/dev/null || true
  [ -z "$browser_pid" ] || wait "$browser_pid" 2>/dev/null || true
  rm -rf "$run"
  echo "Removed $run."
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

if [ "$mode" = fake ]; then
  # The demo's host reads its token from the environment, and so does a relay started with it.
  token=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
  stage "Starting the host under the fake extension on 127.0.0.1:$port"
  echo "To connect an agent: ARUV_BROWSER_TOKEN=$token ARUV_BROWSER_PORT=$port $programs/aruv-browser mcp"
  echo "Type a JSON line to send it to the host; Ctrl-D closes the host's stdin, as Chrome does."
  code=0
  ARUV_BROWSER_TOKEN=$token node tests/fakes/fake-extension.mjs --bin "$programs/aruv-browser" "${demo_args[@]}" || code=$?
  exit "$code"
fi

# The test extension's fixed key (extension/manifest.json) gives it this id.
extension_id=eafakgngoaacenfecaagkolmihjahdcm
profile=$run/profile
panel="chrome-extension://$extension_id/panel.html"

stage "Installing the host for this run only (in $run)"
"$setup" install --extension-id "$extension_id" --user-data-dir "$profile" >"$run/install.log" 2>&1 ||
  { cat "$run/install.log" >&2; exit 1; }
bin=$(sed -n 's/^Installed the host program //p' "$run/install.log")
echo "Host program $bin, with a token of its own; manifest in $profile/NativeMessagingHosts"

# The agent CLIs that scripts/setup.sh installed with the test peers, after any on PATH: the check
# and the side panel's chat find them, and the commands below use them.
mkdir -p "$run/bin"
claude_pkg=$root/tests/node_modules/@anthropic-ai/claude-code-linux-x64/claude
codex_pkg=$root/tests/node_modules/.bin/codex
if [ -x "$claude_pkg" ]; then ln -s "$claude_pkg" "$run/bin/claude"; fi
if [ -x "$codex_pkg" ]; then ln -s "$codex_pkg" "$run/bin/codex"; fi
export PATH="$PATH:$run/bin"
# The commands name where a CLI really is: the run's folder goes away with the run.
claude=$(command -v claude || true)
[ "$claude" != "$run/bin/claude" ] || claude=$claude_pkg
codex=$(command -v codex || true)
[ "$codex" != "$run/bin/codex" ] || codex=$codex_pkg

flags=(--user-data-dir="$profile" --disable-features=DisableLoadExtensionCommandLineSwitch
       --load-extension="$root/extension" --no-first-run --no-default-browser-check
       --disable-background-networking --disable-sync --disable-component-update --disable-breakpad)
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
headless=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  headless=1
  flags+=(--headless=new)
fi
mkdir -p "$run/tmp"
if [ "$headless" = 1 ]; then
  stage "Starting Chromium headless (no display), with the test extension and its side panel as a tab"
else
  stage "Starting Chromium with the test extension and its side panel as a tab"
fi
# A session of its own: Ctrl-C reaches this script, which closes the browser in order. Chromium's
# configuration and settings stores go to the run's folder, not the home folder.
CHROME_CONFIG_HOME=$run/chromium-config GSETTINGS_BACKEND=memory TMPDIR=$run/tmp \
  setsid chromium "${flags[@]}" "$panel" >"$run/chromium.log" 2>&1 </dev/null &
browser_pid=$!

browser_ended() {
  local code=0
  wait "$browser_pid" 2>/dev/null || code=$?
  browser_pid=""
  echo "$1 (exit code $code)."
  if [ -s "$run/chromium.log" ]; then
    echo "Chromium's last output:"
    tail -n 15 "$run/chromium.log" | sed 's/^/  /'
  fi
}

stage "Waiting for the test extension to start the host on 127.0.0.1:$port"
check=(check --extension-id "$extension_id" --user-data-dir "$profile")
deadline=$((SECONDS + 60))
while :; do
  if ! kill -0 "$browser_pid" 2>/dev/null; then
    browser_ended "Chromium ended before the host was up"
    exit 1
  fi
  report=$("$setup" "${check[@]}" 2>&1 || true)
  grep -q "holds the same installation token" <<<"$report" && break
  if [ "$SECONDS" -ge "$deadline" ]; then
    grep '^BROKEN' <<<"$report" || true
    echo "The test extension did not start the host within 60 s."
    echo "Chromium's log ($run/chromium.log, removed when this script ends):"
    tail -n 15 "$run/chromium.log" | sed 's/^/  /'
    exit 1
  fi
  sleep 0.5
done
# The check's last link is an agent CLI on PATH; without one the run still works, so say how to
# get one instead of reporting a broken link.
sed '/^BROKEN  No agent CLI on PATH/,+1d' <<<"$report"

health="LOCALAPPDATA=$data ARUV_BROWSER_PORT=$port $setup ${check[*]}"
[ -n "${ARUV_PREBUILT:-}" ] || health="LOCALAPPDATA=$data ARUV_BROWSER_PORT=$port build/release/aruv-browser-setup ${check[*]}"
# The MCP server an agent starts: the run's host program, told where the run's token and host are.
cat >"$run/mcp.json" <<JSON
{"mcpServers":{"aruv-browser":{"command":"$bin","args":["mcp"],"env":{"LOCALAPPDATA":"$data","ARUV_BROWSER_PORT":"$port"}}}}
JSON

echo
if [ "$headless" = 1 ]; then
  echo "Ready: headless Chromium runs the test extension; its side panel is open as the tab $panel."
else
  echo "Ready: Chromium runs the test extension; its side panel is open as the tab $panel, and the browser's side panel can show it too."
fi
echo
echo "Connect an agent CLI to this browser while this run lasts (the MCP server is \"$bin mcp\" with"
echo "LOCALAPPDATA=$data ARUV_BROWSER_PORT=$port):"
prompt='Open http://example.com and tell me its title'
if [ -n "$claude" ]; then
  echo "  Claude Code:  $claude --mcp-config $run/mcp.json --allowedTools mcp__aruv-browser -p \"$prompt\""
fi
if [ -n "$codex" ]; then
  echo "  Codex:        $codex exec -c 'mcp_servers.aruv-browser.command=\"$bin\"' -c 'mcp_servers.aruv-browser.args=[\"mcp\"]' \\"
  echo "                  -c 'mcp_servers.aruv-browser.env={LOCALAPPDATA=\"$data\",ARUV_BROWSER_PORT=\"$port\"}' \\"
  echo "                  -c 'mcp_servers.aruv-browser.default_tools_approval_mode=\"approve\"' \"$prompt\""
fi
echo "  Any MCP client (Cursor too): the configuration in $run/mcp.json"
if [ -z "$claude" ] || [ -z "$codex" ]; then
  echo "  $( [ -z "$claude$codex" ] && echo "No agent CLI was found" || echo "Only one agent CLI was found" ): scripts/setup.sh installs Claude Code and Codex"
  echo "  into tests/node_modules with the test peers, and this script then offers them (or install them"
  echo "  yourself: npm install -g @anthropic-ai/claude-code @openai/codex)."
fi
echo "  Health check: $health"
echo
if [ "$headless" = 1 ]; then
  echo "Press Ctrl-C to close Chromium and remove $run."
else
  echo "Close Chromium or press Ctrl-C to end the run and remove $run."
fi

code=0
wait "$browser_pid" 2>/dev/null || code=$?
browser_pid=""
echo
echo "Chromium closed (exit code $code): the run ends."
