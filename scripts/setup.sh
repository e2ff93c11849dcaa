#!/usr/bin/env bash
# Installs what this checkout needs on a fresh Debian 12 machine (run as root or with sudo).
#   scripts/setup.sh        everything the builds and the tests need (Debian packages, the pinned npm
#                           test peers, a Wine prefix)
#   scripts/setup.sh run    only what scripts/run.sh needs: the Linux release build's tools and
#                           libraries, Chromium and Node.js
#   scripts/setup.sh build  only the Linux release build's tools and libraries (scripts/install.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

scope="${1:-all}"
case "$scope" in
  all|run|build) ;;
  *) echo "Usage: scripts/setup.sh [run|build]" >&2; exit 2 ;;
esac

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# The Linux programs, then a browser to run them with.
packages=(
  build-essential cmake ninja-build pkg-config git ccache
  nlohmann-json3-dev libtomlplusplus-dev libssl-dev
)
[ "$scope" = build ] || packages+=(chromium)
if [ "$scope" = all ]; then
  packages+=(
    clang
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    g++-mingw-w64-x86-64-posix wine wine64
    zenity xvfb
  )
fi
# Node.js 18 or later with npm; a machine may already have one from elsewhere (npm bundled).
if [ "$scope" != build ]; then
  command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[ "$scope" = all ] || exit 0

# Test peers pinned by the lock file, reinstalled when the lock file's content changes (a fresh
# checkout's file is always newer, so times cannot tell). A linked node_modules belongs to another
# checkout: npm ci would empty it through the link, so it is left alone.
stamp=tests/node_modules/.aruv-lock
if [ ! -L tests/node_modules ] && ! cmp -s tests/package-lock.json "$stamp" 2>/dev/null; then
  (cd tests && npm ci --no-audit --no-fund)
  cp tests/package-lock.json "$stamp"
fi

# A Wine prefix of our own, created once, for the Windows build's tests.
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}" WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w || true
fi
