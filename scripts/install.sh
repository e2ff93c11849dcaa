#!/usr/bin/env bash
# Installs the Linux build for Chrome and Chromium: the native-messaging manifest that lets the
# Aruv Browser extension start the host, and the per-installation token (created once, private to the user).
# Usage: scripts/install.sh EXTENSION_ID
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 1 ] || { echo "Usage: scripts/install.sh EXTENSION_ID" >&2; exit 2; }
id="$1"
[[ "$id" =~ ^[a-p]{32}$ ]] || { echo "An extension id is 32 letters a to p." >&2; exit 2; }

scripts/build.sh linux >/dev/null
bin_dir="${XDG_DATA_HOME:-$HOME/.local/share}/AruvBrowser"
mkdir -p "$bin_dir"
install -m 0755 build/linux/aruv-browser "$bin_dir/aruv-browser"

token="$bin_dir/agent.token"
if [ ! -s "$token" ]; then
  (umask 077 && head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$token")
fi
chmod 600 "$token"

manifest=$(cat <<JSON
{"allowed_origins":["chrome-extension://$id/"],"description":"Aruv Browser","name":"com.aruv.browser","path":"$bin_dir/aruv-browser","type":"stdio"}
JSON
)
for dir in "$HOME/.config/google-chrome" "$HOME/.config/chromium"; do
  mkdir -p "$dir/NativeMessagingHosts"
  printf '%s\n' "$manifest" > "$dir/NativeMessagingHosts/com.aruv.browser.json"
  echo "Installed $dir/NativeMessagingHosts/com.aruv.browser.json"
done
echo "Agents start the MCP server as: $bin_dir/aruv-browser mcp"
