#!/usr/bin/env bash
# Runs every fuzz target of this folder for a bounded time under ASan+UBSan, a few at a time, each
# on a working corpus seeded from the committed samples, fixtures, seeds and regressions.
#
#   tests/fuzz/run_fuzzers.sh <fuzz build dir> [seconds per target (300)] [parallel (3)] [work dir]
#
# Build first: CC=clang CXX=clang++ scripts/build.sh build-fuzz -DQO_FUZZ=ON
# Crashing inputs land in <work dir>/<target>/crash-*; copy each into regressions/<target>/.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "$1" && pwd)"; seconds="${2:-300}"; parallel="${3:-3}"; work="${4:-$build/fuzz-work}"
data="$root/tests/sequence/data"; seeds="$root/tests/fuzz/seeds"; regressions="$root/tests/fuzz/regressions"

seed_dirs() {
  case "$1" in
    mpr) echo "$data/fixtures/mpr" ;;
    ppsf) echo "$data/fixtures/ppsf" ;;
    svp) echo "$data/fixtures/svp $data/svp" ;;
    midi) echo "$data/midi" ;;
    ust) echo "$data/ust" ;;
    ccs) echo "$data/ccs" ;;
    msqx|qof|dictionary|language|analytics_events|analytics_settings|lyrics) echo "$seeds" ;;
    musicxml|mxl) echo "$data/musicxml" ;;
    timbre_model|timbre_synth|alt_synth) echo "$seeds/timbre" ;;
    registry|vpl|metadata|loadingstate) echo "$seeds/voicebank" ;;
    pitch_model) echo "$seeds/pitch" ;;
    vmot) echo "$seeds/vmot" ;;
    picture) echo "$seeds/picture" ;;
  esac
}

export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
mkdir -p "$work"
run() {
  local t="$1" dir="$work/$1"
  mkdir -p "$dir/corpus"
  for d in $(seed_dirs "$t") "$regressions/$t"; do
    [ -d "$d" ] && find "$d" -type f ! -name 'LICENSE*' ! -name '*.md' ! -name '*.py' -exec cp -n {} "$dir/corpus/" \;
  done
  (cd "$dir" && "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 corpus > log.txt 2>&1)
  echo "fuzz_$t: exit $? $(grep -E '^stat::number_of_executed_units' "$dir/log.txt" | awk '{print $2}') runs"
}
export -f run seed_dirs
export build seconds work data seeds regressions
printf '%s\n' mpr ppsf svp midi ust ccs msqx musicxml mxl qof dictionary language timbre_model analytics_events analytics_settings lyrics \
  registry vpl metadata loadingstate pitch_model timbre_synth vmot alt_synth | xargs -P "$parallel" -I{} bash -c 'run {}'
