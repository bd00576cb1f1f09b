#!/usr/bin/env bash
# Builds the libFuzzer programs with clang++ (own build folder, build-fuzz by
# default) and runs each for a while on its seed corpus and its regression
# cases: FUZZ_SECONDS (60) per target, in one process, or in FUZZ_FORK worker
# processes (libFuzzer's -fork) for a long run. Fails when a target finds a crash, a
# hang, a leak or a sanitizer report; the input is then kept in
# <build folder>/fuzz-run/<target>/findings/, to be fixed and added to
# fuzz/regressions/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${FUZZ_SECONDS:-60}
fork=${FUZZ_FORK:-0}
build=$root/${FUZZ_BUILD_DIR:-build-fuzz}

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DQUENDAR_FUZZ=ON
targets=(korvel cmdscan)
# korvel-lsp's, where the build has the server (FUZZ_TARGETS chooses others).
if grep -q '^QUENDAR_JSON_INCLUDE:PATH=/' "$build/CMakeCache.txt"; then targets+=(lsp_protocol lsp_analysis); fi
read -r -a targets <<<"${FUZZ_TARGETS:-${targets[*]}}"
cmake --build "$build" -j --target "${targets[@]/%/_fuzz}"

export UBSAN_OPTIONS=print_stacktrace=1
status=0
for target in "${targets[@]}"; do
  work=$build/fuzz-run/$target
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/findings"
  cp fuzz/corpus/$target/* "$work/corpus/"
  inputs=("$work/corpus")
  if [ -d "fuzz/regressions/$target" ]; then inputs+=("$root/fuzz/regressions/$target"); fi
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048
    -dict="$root/fuzz/$target.dict" -artifact_prefix="$work/findings/" -print_final_stats=1)
  if ((fork > 0)); then options+=(-fork="$fork"); fi
  echo "== ${target}_fuzz: ${seconds} seconds"
  # New inputs go to the first folder (a copy); the committed ones stay as they are.
  if (cd "$work" && "$build/${target}_fuzz" "${options[@]}" "${inputs[@]}") > "$work/log" 2>&1; then
    # One process ends with its statistics; -fork with its last progress line.
    grep '^stat::' "$work/log" || grep '^#' "$work/log" | tail -n 1
  else
    tail -n 80 "$work/log"
    echo "== ${target}_fuzz found a fault; its input is in $work/findings/" >&2
    status=1
  fi
done
exit $status
