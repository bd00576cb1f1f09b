#!/usr/bin/env bash
# The language server beside KORVEL (see bench/README.md): an analysis after
# an edit on the 20,000-line workload game against KORVEL's own /T run on the
# same files (at most 3 times as long), the same on the 1,000,000-line game
# (at most 5 times), the server's peak memory there (at most 64 MB), and a
# burst of 1,000 edits answered by one analysis.
#
#   bench/lsp.sh                # build into build-bench, best of 5
#   REPEATS=3 BUILD_DIR=/tmp/b BENCH_DIR=/tmp bench/lsp.sh
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
REPEATS=${REPEATS:-5}
PLACE=${BENCH_DIR:-$([[ -d /dev/shm ]] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
WORK=$(mktemp -d "$PLACE/qlspbench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
command -v node >/dev/null || { echo "lsp.sh: node is needed" >&2; exit 1; }

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDAR_LSP=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target korvel korvel-lsp make_workload >/dev/null

FAILURES=0
verdict() {  # NAME VALUE TARGET
  local mark=ok
  awk -v v="$2" -v t="$3" 'BEGIN { exit !(v <= t) }' || { mark=OVER; FAILURES=$((FAILURES + 1)); }
  printf '  %-44s %8s  (target <= %s) %s\n' "$1" "$2" "$3" "$mark"
}

for lines in ${BENCH_LSP_LINES:-20000 1000000}; do
  target=$([[ $lines == 20000 ]] && echo 3 || echo 5)
  "$BUILD/make_workload" --lines "$lines" --only big "$WORK/$lines" >/dev/null
  folder=$WORK/$lines/big
  best=
  for ((i = 0; i < REPEATS; i++)); do
    t0=$(date +%s%N)
    (cd "$folder" && "$BUILD/korvel" GAME +B +T >/dev/null) || true
    t1=$(date +%s%N)
    us=$(((t1 - t0) / 1000))
    if [[ -z $best || $us -lt $best ]]; then best=$us; fi
  done
  read -r -a figures <<<"$(node "$ROOT/bench/lsp_bench.mjs" "$BUILD/korvel-lsp" "$folder" "$REPEATS" | awk '{printf "%s ", $2}')"
  analysis=${figures[0]} peak=${figures[1]} burst=${figures[2]}
  korvel_ms=$(awk -v us="$best" 'BEGIN { printf "%.1f", us / 1000 }')
  echo "$lines lines ($(ls "$folder"/PART*.QND | wc -l) include files): KORVEL /T $korvel_ms ms, analysis after an edit $analysis ms, peak memory $((peak / 1024)) MB, a burst of 1,000 edits: $burst analysis(es)"
  verdict "analysis / KORVEL /T" "$(awk -v a="$analysis" -v k="$korvel_ms" 'BEGIN { printf "%.2f", a / k }')" "$target"
  if [[ $lines == 1000000 ]]; then verdict "peak memory, MB" "$((peak / 1024))" 64; fi
  verdict "analyses for a burst of 1,000 edits" "$burst" 1
done
exit $((FAILURES > 0))
