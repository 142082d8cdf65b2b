#!/usr/bin/env bash
# Runs every fuzz target of the build (those of this folder and any other qo_add_fuzzer target, as the
# configure step lists them in <fuzz build dir>/tests/fuzz/fuzz-targets.txt) for a bounded time under
# ASan+UBSan, a few at a time, each on a working corpus seeded from the committed samples, fixtures,
# seeds and regressions.
#
#   tests/fuzz/run_fuzzers.sh <fuzz build dir> [seconds per target (300)] [parallel (3)] [work dir]
#
# Build first: CC=clang CXX=clang++ scripts/build.sh build-fuzz -DQO_FUZZ=ON
# Crashing inputs land in <work dir>/<target>/crash-*; copy each into regressions/<target>/ (without the
# "fuzz_" of the target's name).
# Exits non-zero when a target is missing from the build or stopped on a finding.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "$1" && pwd)"; seconds="${2:-300}"; parallel="${3:-3}"; work="${4:-$build/fuzz-work}"
data="$root/tests/sequence/data"; seeds="$root/tests/fuzz/seeds"; regressions="$root/tests/fuzz/regressions"
list="$build/tests/fuzz/fuzz-targets.txt"
if [ ! -s "$list" ]; then
  echo "no $list: configure the build with -DQO_FUZZ=ON (clang)" >&2
  exit 2
fi

seed_dirs() {
  case "$1" in
    mpr) echo "$data/fixtures/mpr" ;;
    ppsf) echo "$data/fixtures/ppsf $seeds/ppsf" ;;
    svp) echo "$data/fixtures/svp $data/svp" ;;
    midi) echo "$data/midi" ;;
    ust) echo "$data/ust" ;;
    ccs) echo "$data/ccs" ;;
    musicxml) echo "$data/musicxml" ;;
    mxl) echo "$data/musicxml $seeds/mxl" ;;
    timbre_model|timbre_synth|alt_synth) echo "$seeds/timbre" ;;
    model_document) echo "$seeds/timbre $seeds/pitch $seeds/vocoder $seeds/aux $seeds/engine/model-config.vtmb" ;;
    vocoder_model) echo "$seeds/vocoder" ;;
    aux_model) echo "$seeds/aux" ;;
    model_config|host_phonemes) echo "$seeds/engine" ;;
    g2p_fuzz) echo "$seeds/dictionary.txt $seeds/lyrics.txt" ;;
    registry|vpl|metadata|loadingstate) echo "$seeds/voicebank" ;;
    vpl_payload) echo "$seeds/voicebank/metadata.json" ;;
    pitch_model) echo "$seeds/pitch" ;;
    vmot) echo "$seeds/vmot" ;;
    picture) echo "$seeds/picture" ;;
    pitch_sequence) echo "$seeds/pitch_sequence" ;;
    musical_view_frame) echo "$seeds/musical_view" ;;
    lyric_text) echo "$seeds/lyric_text $seeds/lyrics.txt $seeds/lyrics-bad-utf.bin" ;;
    *) echo "$seeds" ;;   # the text-file readers, and any target without seeds of its own: every seed
  esac
}

# The longest input a target is given: enough for its largest whole seed (a whole vocoder model is 329,538
# bytes; a cut one never gets past the loader's size checks), small elsewhere so mutations stay quick.
max_len() {
  case "$1" in
    vocoder_model|model_document) echo 524288 ;;
    *) echo 65536 ;;
  esac
}

export ASAN_OPTIONS="detect_leaks=1:intercept_tls_get_addr=0"   # see scripts/test.sh
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
mkdir -p "$work"
run() {
  local name="$1" exe="$2" t="${1#fuzz_}" dir="$work/${1#fuzz_}"
  mkdir -p "$dir/corpus"
  if [ ! -x "$exe" ]; then
    echo "$name: not built"
    return 1
  fi
  for d in $(seed_dirs "$t") "$regressions/$t"; do
    if [ -d "$d" ]; then
      find "$d" -type f ! -name 'LICENSE*' ! -name '*.md' ! -name '*.py' -exec cp -n {} "$dir/corpus/" \;
    elif [ -f "$d" ]; then
      cp -n "$d" "$dir/corpus/"
    fi
  done
  (cd "$dir" && "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len="$(max_len "$t")" -print_final_stats=1 corpus > log.txt 2>&1)
  local status=$?
  echo "$name: exit $status $(grep -E '^stat::number_of_executed_units' "$dir/log.txt" | awk '{print $2}') runs"
  return $status
}
export -f run seed_dirs max_len
export build seconds work data seeds regressions
# xargs exits 123 when any run failed.
xargs -P "$parallel" -L 1 bash -c 'run "$@"' run < "$list"
