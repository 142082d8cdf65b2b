#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (GUI and host tests under Xvfb).
# Then, unless QO_SKIP_SANITIZE=1, builds again with ASan+UBSan and runs the tests there too: every test but the
# window tests (qo_add_gtest's SCREEN programs and the gallery), whose pictures and input the Release run checks.
# A machine too slow to end both passes within the run's time (QO_TEST_BUDGET_SECONDS, 5400 by default: the 90
# minutes CI gives a run; 0 for no limit) skips the sanitizer pass and says so, with the figures it judged by.
# Benchmarks and fuzz targets are not built here; each phase's time and CPU time (user + system, of every process it
# ran) are printed as it ends, and the whole run's at the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# read_cpu sets cpu_now to the CPU seconds of every finished child process so far: the second line of the shell
# builtin, user then system. The builtin runs in this shell and writes to a file: in a pipe or a command
# substitution it would report a child shell's.
cpu_file="$(mktemp)"
trap 'rm -f "$cpu_file"' EXIT
read_cpu() {
  times >"$cpu_file"
  cpu_now=$(awk 'NR == 2 { t = 0; for (i = 1; i <= 2; ++i) { split ($i, p, "m"); t += p[1] * 60 + p[2] }
                           printf "%.0f", t }' "$cpu_file")
}
run_start=$SECONDS
phase_start=$SECONDS
read_cpu
phase_cpu=$cpu_now
phase_done() {
  read_cpu
  echo "scripts/test.sh: $1 took $((SECONDS - phase_start)) s, $((cpu_now - phase_cpu)) s of CPU"
  phase_start=$SECONDS
  phase_cpu=$cpu_now
}
"$root/scripts/deps.sh"
phase_done "installing packages"
# The software GL driver compiles every shader of a context anew unless it keeps them: a cache of its own in the
# build folder (not the user's home) spares each window test after the first the compile, which is most of what
# opening an editor costs.
export MESA_GL_VERSION_OVERRIDE=2.1 MESA_GLSL_VERSION_OVERRIDE=120 MESA_SHADER_CACHE_DIR="$root/build/mesa-shader-cache"

# The Release build takes about 0.9 GB and the sanitizer build about 1.8 GB (each test program links the whole
# instrument). Say so up front when the disk is short, so a link that fails on a full disk is not a mystery.
warn_if_disk_short() {
  local need_gb="$1" free_kb
  free_kb="$(df -Pk "$root" | awk 'NR == 2 { print $4 }')"
  if [ -n "$free_kb" ] && [ "$free_kb" -lt $((need_gb * 1024 * 1024)) ]; then
    echo "scripts/test.sh: only $((free_kb / 1024)) MB free under $root; the next build needs about ${need_gb} GB" >&2
  fi
}

run_suite() {
  ( cd "$1" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$(nproc)" --timeout 600 )
}

warn_if_disk_short 2
release_start=$SECONDS
"$root/scripts/build.sh" "$root/build" -DQO_BUILD_BENCH=OFF
phase_done "the Release build"
run_suite "$root/build"
phase_done "the Release tests"

# The sanitizer pass takes a share of the Release pass's time that stays much the same from machine to machine and
# with the compiler cache as cold or warm for both: 92 % on 2 cores and 99 % on 8, from an empty cache; the larger,
# with a tenth to spare, is the guess. Where the run's time would not hold it, it is skipped with one line that says
# why; the run then ends on the Release pass's result.
sanitize_share=110   # percent
release_took=$((SECONDS - release_start))
budget="${QO_TEST_BUDGET_SECONDS:-5400}"
sanitize="yes"
if [ "${QO_SKIP_SANITIZE:-0}" = "1" ]; then
  sanitize="no"
  echo "scripts/test.sh: the sanitizer pass is skipped (QO_SKIP_SANITIZE=1)"
elif [ "$budget" -gt 0 ]; then
  expected=$((release_took * sanitize_share / 100))
  if [ $((SECONDS - run_start + expected)) -gt "$budget" ]; then
    sanitize="no"
    echo "scripts/test.sh: the sanitizer pass is skipped: on $(nproc) cores the Release pass took ${release_took} s and" \
      "the run $((SECONDS - run_start)) s so far; the sanitizer pass would take about ${expected} s more, past the run's" \
      "${budget} s (QO_TEST_BUDGET_SECONDS). Its build and tests did not run."
  fi
fi
if [ "$sanitize" = "yes" ]; then
  # intercept_tls_get_addr=0: the sanitizer runtime of this compiler can mistake a block of a loaded module's
  # thread-local storage for an old glibc layout, and the leak check at exit then crashes on the range it made up
  # ("Tracer caught signal 11", about one plug-in host test process in a hundred).
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp"
  warn_if_disk_short 3
  # -Og -g1: optimised as far as keeps the code as written, with line tables for the reports; it compiles in about
  # half the time of -O1 with the sanitizers. The framework's modules are the Release build's (never instrumented).
  QO_BUILD_TYPE=RelWithDebInfo "$root/scripts/build.sh" "$root/build-asan" -DQO_SANITIZE=ON -DQO_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-Og -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-Og -g1 -DNDEBUG" \
    -DQO_JUCE_BASE_LIBRARY="$root/build/libjuce_base.a"
  phase_done "the sanitizer build"
  run_suite "$root/build-asan"
  phase_done "the sanitizer tests"
fi
read_cpu
if [ "$sanitize" = "yes" ]; then
  echo "scripts/test.sh: all of it took $((SECONDS - run_start)) s, $cpu_now s of CPU"
else
  echo "scripts/test.sh: all of it took $((SECONDS - run_start)) s, $cpu_now s of CPU; the Release pass passed, the" \
    "sanitizer pass did not run"
fi
