#!/usr/bin/env bash
# Configures and builds into a build folder: scripts/build.sh [build-dir] [extra cmake args...]
# QO_JOBS sets the number of parallel compile jobs (default: every core).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build}"; shift || true
# Depend mode: ccache hashes the headers the compiler itself read (its -MD list) and refuses to store a result
# when one of them changed while it compiled, so a rebase or edit during a build cannot file an object under
# another header's hash. The default mode preprocesses and compiles in two runs, and a header switched in between
# left an object built against the old declaration under the new one's key (a link failure in a later clean clone).
# Sources compiled with a precompiled header are cached too: the header's own bytes are part of the key, and no
# source of ours uses the date and time macros.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}" CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1 \
  CCACHE_SLOPPINESS=pch_defines,time_macros
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${QO_BUILD_TYPE:-Release}" "$@"
cmake --build "$dir" -j"${QO_JOBS:-$(nproc)}"
