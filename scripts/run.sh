#!/usr/bin/env bash
# Builds the Linux programs and runs them for a throwaway Chromium profile that loads the Aruv
# Browser extension (extension/): the host, its token, the profile and the logs live in one
# temporary folder that Ctrl-C removes with every process the run started. Prints how to connect
# an agent CLI.
#   scripts/run.sh [--port PORT] [--keep] [--headed] [--screenshot FILE]
#   scripts/run.sh --fake-extension [--port PORT] [--delay MS] [--size BYTES]
#       the host under the fake extension instead (no browser); each JSON line typed is sent to it
# --keep keeps the run's folder (its logs) after the run; --headed shows the browser (in an Xvfb
# display of the run's own when there is no display); --screenshot writes a PNG of the side panel
# once the run is ready. ARUV_PREBUILT=DIR runs the aruv-browser and aruv-browser-setup already
# built in DIR instead of building them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() {
  sed -n '6,8s/^#  *//p' "$0" | sed 's/^/  /' >&2
  exit 2
}

mode=browser
port=""
keep=0
headed=0
screenshot=""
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
    --keep) keep=1 ;;
    --headed) headed=1 ;;
    --screenshot)
      [ $# -ge 2 ] || usage
      screenshot="$2"; shift ;;
    -h|--help) usage ;;
    *) echo "Unknown option $1." >&2; usage ;;
  esac
  shift
done
if [ -n "$port" ] && ! { [[ "$port" =~ ^[0-9]{1,5}$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ]; }; then
  echo "--port needs a port number from 1 to 65535, not \"$port\"." >&2
  exit 2
fi
if [ "$mode" = fake ]; then
  [ "$keep$headed" = 00 ] && [ -z "$screenshot" ] ||
    { echo "--keep, --headed and --screenshot belong to a run with the browser." >&2; exit 2; }
else
  [ "${#demo_args[@]}" -eq 0 ] || { echo "--delay and --size belong to --fake-extension." >&2; exit 2; }
fi
# The screenshot is written where the user asked, wherever the script runs from.
if [ -n "$screenshot" ]; then
  case "$screenshot" in /*) ;; *) screenshot=$(pwd -P)/$screenshot ;; esac
  [ -d "$(dirname "$screenshot")" ] || { echo "No folder for the screenshot $screenshot." >&2; exit 2; }
fi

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
  jobs=${ARUV_JOBS:-$(scripts/jobs.sh)}
  stage "Building aruv-browser and aruv-browser-setup (build/release, $jobs jobs)"
  if [ ! -f build/release/build.ninja ]; then
    log=$(mktemp)
    cmake --preset release >"$log" 2>&1 || { cat "$log" >&2; rm -f "$log"; exit 1; }
    rm -f "$log"
  fi
  cmake --build --preset release -j "$jobs"
  programs=$root/build/release
fi
setup=$programs/aruv-browser-setup
for program in "$programs/aruv-browser" "$setup"; do
  [ -x "$program" ] || { echo "$program is missing." >&2; exit 1; }
done

# Everything the run writes goes below one folder: the host's data folder (its program copy, token
# and chat files; LOCALAPPDATA is where the host, the setup tool and the relay look), the browser
# profile with the manifest, Chromium's own configuration and temporary files, and the logs.
run=$(mktemp -d "${TMPDIR:-/tmp}/aruv-run-XXXXXX")
data=$run/data
export LOCALAPPDATA=$data
unset ARUV_BROWSER_TOKEN
browser_pid=""
xvfb_pid=""
seen=()

# A process as the run knows it: its id and its start time, so an id the system gave to another
# process since is never taken for ours.
started_at() { local stat; stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1; awk '{print $20}' <<<"${stat##*) }"; }
known() { echo "$1:$(started_at "$1")"; }
still_ours() { [ "$(started_at "${1%%:*}" 2>/dev/null)" = "${1#*:}" ]; }

# The processes the run started: Chromium (a session of its own), everything below it (its
# helpers, the host Chromium started for the extension, what the host started) and Xvfb. Found
# by parentage from the run's own children, never by what a command line says: a client the user
# started against the run names the run's folder too, and is not ours to end.
run_tree() {
  local roots=("$@")
  ps -e -o pid=,ppid= 2>/dev/null | awk -v roots="${roots[*]}" '
    BEGIN { n = split(roots, r, " "); for (i = 1; i <= n; i++) keep[r[i]] = 1 }
    { parent[$1] = $2; order[NR] = $1 }
    END {
      do {
        grew = 0
        for (i = 1; i <= NR; i++) { p = order[i]; if (!(p in keep) && (parent[p] in keep)) { keep[p] = 1; grew = 1 } }
      } while (grew)
      for (p in keep) print p
    }'
}

cleanup() {
  trap '' INT TERM
  local roots=() tree=() pid left
  [ -n "$browser_pid" ] && roots+=("$browser_pid")
  [ -n "$xvfb_pid" ] && roots+=("$xvfb_pid")
  if [ "${#roots[@]}" -gt 0 ]; then
    for pid in $(run_tree "${roots[@]}"); do tree+=("$(known "$pid")"); done
  fi
  # The host as seen once it was up: a Chromium that ended first no longer leads to it.
  tree+=("${seen[@]}")
  if [ -n "$browser_pid" ] && kill -0 "$browser_pid" 2>/dev/null; then
    echo "Closing Chromium ..."
    kill -TERM -- "-$browser_pid" 2>/dev/null || true
  fi
  # Chromium closes the host's stdin when it ends, and the host then ends what it started; what
  # is still running after 5 s is killed.
  for _ in $(seq 1 50); do
    left=0
    for pid in "${tree[@]}"; do still_ours "$pid" && [ "${pid%%:*}" != "$xvfb_pid" ] && { left=1; break; }; done
    [ "$left" = 0 ] && break
    sleep 0.1
  done
  for pid in "${tree[@]}"; do
    still_ours "$pid" && kill -KILL "${pid%%:*}" 2>/dev/null || true
  done
  [ -z "$browser_pid" ] || wait "$browser_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || wait "$xvfb_pid" 2>/dev/null || true
  if [ "$keep" = 1 ]; then
    echo "Kept $run: the host's log $run/host.log, Chromium's log $run/chromium.log."
  else
    rm -rf "$run"
    echo "Removed $run."
  fi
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

# The extension's fixed key (extension/manifest.json) gives it this id.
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
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
flags+=("${sandbox[@]}")
# Only a screenshot needs the DevTools endpoint; it listens on loopback for the run's length.
[ -z "$screenshot" ] || flags+=(--remote-debugging-port=0)

display_env=()
if [ "$headed" = 1 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  command -v Xvfb >/dev/null || { echo "--headed without a display needs Xvfb (apt-get install xvfb)." >&2; exit 1; }
  stage "Starting an Xvfb display for the run"
  # -displayfd tells the display number Xvfb chose, once it accepts clients.
  mkfifo -m 600 "$run/xvfb.fifo"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$run/xvfb.fifo" >"$run/xvfb.log" 2>&1 </dev/null &
  xvfb_pid=$!
  display_number=""
  read -r -t 20 display_number <"$run/xvfb.fifo" || true
  [ -n "$display_number" ] || { echo "Xvfb did not start (see $run/xvfb.log)." >&2; exit 1; }
  display_env=(DISPLAY=":$display_number")
  echo "Display :$display_number"
fi
headless=0
if [ "$headed" = 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  headless=1
  flags+=(--headless=new)
fi
# With a display the browser opens on an empty page, with the side panel beside it once the host
# is up: an extension page opened before the extension has loaded would show an error instead.
if [ "$headless" = 0 ]; then
  flags+=(--window-position=0,0 --window-size=1100,900)
fi
mkdir -p "$run/tmp"
: >"$run/host.log"
: >"$run/chromium.log"
if [ "$headless" = 1 ]; then
  stage "Starting Chromium headless (no display), with the extension"
else
  stage "Starting Chromium with the extension, and its side panel beside the page"
fi
# A session of its own: Ctrl-C reaches this script, which closes the browser in order. Chromium's
# configuration and settings stores go to the run's folder, not the home folder.
browser_env=(CHROME_CONFIG_HOME="$run/chromium-config" GSETTINGS_BACKEND=memory TMPDIR="$run/tmp" "${display_env[@]}")
# Chromium's standard error is the host's too: the host's lines go to host.log, Chromium's own (its
# log format, its DevTools line, its launcher's) to chromium.log.
env "${browser_env[@]}" setsid chromium "${flags[@]}" about:blank >/dev/null </dev/null 2> >(
  exec awk -v host="$run/host.log" -v browser="$run/chromium.log" '
    /^\[[0-9]+:[0-9]+:[0-9]+\/[0-9.]+:/ || /^DevTools listening on / || /^\/usr\/bin\/chromium: / { print >> browser; fflush(browser); next }
    { print >> host; fflush(host) }') &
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

stage "Waiting for the extension to start the host on 127.0.0.1:$port"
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
    echo "The extension did not start the host within 60 s."
    echo "Chromium's log ($run/chromium.log):"
    tail -n 15 "$run/chromium.log" | sed 's/^/  /'
    exit 1
  fi
  sleep 0.5
done
# The check's last link is an agent CLI on PATH; without one the run still works, so say how to
# get one instead of reporting a broken link.
sed '/^BROKEN  No agent CLI on PATH/,+1d' <<<"$report"
for pid in $(run_tree "$browser_pid"); do seen+=("$(known "$pid")"); done

if [ "$headless" = 0 ]; then
  # A second start with the same profile hands the window to the running browser and ends.
  env "${browser_env[@]}" chromium "${sandbox[@]}" --user-data-dir="$profile" --app="$panel" \
    --window-position=1100,0 --window-size=480,900 >/dev/null 2>&1 </dev/null || true
fi
if [ -n "$screenshot" ]; then
  websocket=()
  node -e 'process.exit(typeof WebSocket === "function" ? 0 : 1)' 2>/dev/null || websocket=(--experimental-websocket)
  node "${websocket[@]}" scripts/panel-screenshot.mjs "$profile" "$panel" "$screenshot" 2>&1 ||
    { echo "The side panel's screenshot could not be taken." >&2; exit 1; }
  echo "Wrote the side panel's screenshot to $screenshot."
fi

health="LOCALAPPDATA=$data ARUV_BROWSER_PORT=$port PATH=$run/bin:\$PATH $setup ${check[*]}"
# The MCP server an agent starts: the run's host program, told where the run's token and host are.
cat >"$run/mcp.json" <<JSON
{"mcpServers":{"aruv-browser":{"command":"$bin","args":["mcp"],"env":{"LOCALAPPDATA":"$data","ARUV_BROWSER_PORT":"$port"}}}}
JSON

echo
if [ "$headless" = 1 ]; then
  echo "Ready: headless Chromium runs the extension. Nobody sees a headless browser: --headed shows it"
  echo "(in an Xvfb display of the run's own when there is none), --screenshot FILE writes what its side panel shows."
else
  echo "Ready: Chromium runs the extension; its side panel is open in the window beside the page"
  echo "(the toolbar's Aruv Browser button opens it in the browser's own side panel too)."
fi
echo
echo "Connect an agent CLI to this browser while this run lasts (the MCP server is \"$bin mcp\" with"
echo "LOCALAPPDATA=$data ARUV_BROWSER_PORT=$port). These commands work from any folder:"
prompt='Open http://example.com and tell me its title'
if [ -n "$claude" ]; then
  echo "  Claude Code:  $claude --mcp-config $run/mcp.json --allowedTools mcp__aruv-browser -p \"$prompt\""
fi
if [ -n "$codex" ]; then
  echo "  Codex:        $codex exec --skip-git-repo-check -c 'mcp_servers.aruv-browser.command=\"$bin\"' -c 'mcp_servers.aruv-browser.args=[\"mcp\"]' \\"
  echo "                  -c 'mcp_servers.aruv-browser.env={LOCALAPPDATA=\"$data\",ARUV_BROWSER_PORT=\"$port\"}' \\"
  echo "                  -c 'mcp_servers.aruv-browser.default_tools_approval_mode=\"approve\"' \"$prompt\""
fi
echo "  Any MCP client (Cursor too): the configuration in $run/mcp.json"
echo "  To register this run's server with an agent (valid for this run only; remove it afterwards):"
echo "    claude mcp add aruv-browser-run -e LOCALAPPDATA=$data -e ARUV_BROWSER_PORT=$port -- $bin mcp"
echo "    codex mcp add aruv-browser-run --env LOCALAPPDATA=$data --env ARUV_BROWSER_PORT=$port -- $bin mcp"
if [ -z "$claude" ] || [ -z "$codex" ]; then
  echo "  $( [ -z "$claude$codex" ] && echo "No agent CLI was found" || echo "Only one agent CLI was found" ): scripts/setup.sh installs Claude Code and Codex"
  echo "  into tests/node_modules with the test peers, and this script then offers them (or install them"
  echo "  yourself: npm install -g @anthropic-ai/claude-code @openai/codex)."
fi
echo "  Health check of this run: $health"
if grep -q '^BROKEN  No agent CLI on PATH' <<<"$report"; then
  # The run left that line out above; the check itself says it, and exits 1 for it.
  echo "  (Until an agent CLI is on PATH, the check ends with \"No agent CLI on PATH\" and exits 1.)"
fi
echo "Logs: the host's $run/host.log, Chromium's $run/chromium.log$( [ "$keep" = 1 ] && echo " (kept after the run)")."
echo "This run keeps nothing: its folder, token and port are its own. For a browser that keeps its agents"
echo "across restarts, install the host for your own Chrome (README, \"Use it with your own Chrome\")."
echo
if [ "$headless" = 1 ]; then
  echo "Press Ctrl-C to close Chromium and $( [ "$keep" = 1 ] && echo "end the run" || echo "remove $run" )."
else
  echo "Close Chromium or press Ctrl-C to end the run$( [ "$keep" = 1 ] || echo " and remove $run" )."
fi

code=0
wait "$browser_pid" 2>/dev/null || code=$?
browser_pid=""
echo
echo "Chromium closed (exit code $code): the run ends."
