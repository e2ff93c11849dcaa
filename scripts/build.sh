#!/usr/bin/env bash
# Configures and builds one preset (default: linux), with as many jobs as the machine's cores and
# memory allow (ARUV_JOBS=N chooses). Usage: scripts/build.sh [linux|linux-asan|linux-tsan|windows|release]
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-linux}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "${ARUV_JOBS:-$(scripts/jobs.sh)}"
