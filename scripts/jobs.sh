#!/usr/bin/env bash
# How many compile jobs this machine can take: one per core, but no more than its free memory holds
# at about 1.5 GiB a job (a sanitized C++ compile is the largest here). Prints the number.
set -euo pipefail
cores=$(nproc 2>/dev/null || echo 2)
mem_kib=$(awk '/^MemAvailable:/ {print $2; exit}' /proc/meminfo 2>/dev/null || echo 0)
by_memory=$(( mem_kib / (1536 * 1024) ))
jobs=$cores
[ "$by_memory" -ge 1 ] && [ "$by_memory" -lt "$jobs" ] && jobs=$by_memory
[ "$jobs" -ge 1 ] || jobs=1
echo "$jobs"
