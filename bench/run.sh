#!/usr/bin/env bash
# Times KORVEL and CMDSCAN on generated workloads and prints every figure
# with its ratio against the target. See bench/README.md.
#
#   bench/run.sh                 # build into build-bench, 1,000,000 lines, best of 7
#   REPEATS=3 BENCH_LINES=200000 BUILD_DIR=/tmp/b bench/run.sh
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
REPEATS=${REPEATS:-7}
LINES_WANTED=${BENCH_LINES:-1000000}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/qbench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

say() { printf '%s\n' "$*"; }
fail() {
  say "run.sh: $*" >&2
  exit 1
}

# ---- Build and workloads --------------------------------------------------------

say "Building in $BUILD (RelWithDebInfo) ..."
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target korvel make_workload on_terminal >/dev/null
HAVE_CMDSCAN=0
if cmake --build "$BUILD" -j "$(nproc)" --target cmdscan >/dev/null 2>&1; then HAVE_CMDSCAN=1; fi
KORVEL=$BUILD/korvel
CMDSCAN=$BUILD/cmdscan

say "Writing the workloads ($LINES_WANTED lines) into $WORK ..."
"$BUILD/make_workload" --lines "$LINES_WANTED" "$WORK"
"$BUILD/make_workload" --lines $((2 * LINES_WANTED)) --only big "$WORK/double"

# ---- Helpers ----------------------------------------------------------------------

# best_us COMMAND...: the shortest wall time of REPEATS runs, in microseconds.
# The command must succeed every time.
best_us() {
  local best=
  for ((i = 0; i < REPEATS; i++)); do
    local t0 t1
    t0=$(date +%s%N)
    "$@" || fail "failed: $*"
    t1=$(date +%s%N)
    local us=$(((t1 - t0) / 1000))
    if [[ -z $best || $us -lt $best ]]; then best=$us; fi
  done
  printf '%s\n' "$best"
}

ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1000 }'; }

# verdict NAME VALUE TARGET: prints VALUE against its target (VALUE <= TARGET passes).
FAILURES=0
verdict() {
  local ok
  ok=$(awk -v v="$2" -v t="$3" 'BEGIN { print (v <= t) ? "met" : "MISSED" }')
  [[ $ok == met ]] || FAILURES=$((FAILURES + 1))
  printf '  %-44s %8.2f   target <= %-6s %s\n' "$1" "$2" "$3" "$ok"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# peak_kib COMMAND...: the peak resident size of one run, in KiB.
peak_kib() {
  /usr/bin/time -f '%M' -o "$WORK/peak" "$@" >/dev/null || fail "failed: $*"
  cat "$WORK/peak"
}

# The runs. Each works in its workload's folder, as an author would.
korvel_redirected() { (cd "$1" && "$KORVEL" GAME /B >"$WORK/console.txt"); }
# A pseudo-terminal on stdin and stdout, nothing typed; what korvel shows is read and dropped.
korvel_terminal() { (cd "$1" && "$BUILD/on_terminal" "$KORVEL" GAME /B); }
cat_copy() { (cd "$1" && cat GAME.QND PART*.QND >"$WORK/cat.out"); }
check_korvel() {
  (cd "$1" && "$KORVEL" GAME /B >"$WORK/console.txt") || fail "korvel failed in $1"
  grep -q '200 short-cut messages converted' "$WORK/console.txt" ||
    fail "unexpected console output in $1: $(tail -3 "$WORK/console.txt")"
}

# ---- KORVEL -----------------------------------------------------------------------

BIG=$WORK/big
SMALL=$WORK/small
check_korvel "$BIG"
check_korvel "$SMALL"
SOURCE_BYTES=$(cat "$BIG"/GAME.QND "$BIG"/PART*.QND | wc -c)
SOURCE_LINES=$(cat "$BIG"/GAME.QND "$BIG"/PART*.QND | wc -l)
CONVERTED=$(grep -o '^[0-9]* labels converted' "$WORK/console.txt" | cut -d' ' -f1 || true)

say ""
say "KORVEL /B, best of $REPEATS: $SOURCE_LINES source lines, $SOURCE_BYTES bytes, $(ls "$BIG"/PART*.QND | wc -l) include files"
T_CAT=$(best_us cat_copy "$BIG")
T_BIG=$(best_us korvel_redirected "$BIG")
T_SMALL=$(best_us korvel_redirected "$SMALL")
say "  cat of the same files to a file     $(ms "$T_CAT")"
say "  2,078-label game, output redirected  $(ms "$T_BIG")"
say "  100-label game, output redirected    $(ms "$T_SMALL")"
T_TERM=$(best_us korvel_terminal "$BIG")
say "  2,078-label game on a terminal       $(ms "$T_TERM")"
PEAK_BIG=$(peak_kib sh -c "cd '$BIG' && exec '$KORVEL' GAME /B")
PEAK_DOUBLE=$(peak_kib sh -c "cd '$WORK/double/big' && exec '$KORVEL' GAME /B")
say "  peak memory: $PEAK_BIG KiB; with twice the lines: $PEAK_DOUBLE KiB"
say ""
say "Targets:"
verdict "korvel / cat" "$(ratio "$T_BIG" "$T_CAT")" 15
verdict "2,078 labels / 100 labels" "$(ratio "$T_BIG" "$T_SMALL")" 1.2
verdict "terminal / redirected" "$(ratio "$T_TERM" "$T_BIG")" 1.5
verdict "peak memory, MB (big)" "$(awk -v k="$PEAK_BIG" 'BEGIN { print k / 1024 }')" 8
verdict "peak memory, MB (twice the lines)" "$(awk -v k="$PEAK_DOUBLE" 'BEGIN { print k / 1024 }')" 8

# ---- CMDSCAN ----------------------------------------------------------------------

say ""
if [[ $HAVE_CMDSCAN != 1 ]]; then
  say "CMDSCAN: not built in $BUILD, skipped."
else
  CMD=$WORK/cmd
  cmdscan_run() { (cd "$CMD" && "$CMDSCAN" GAME >"$WORK/cmdscan.console"); }
  awk_run() {
    (cd "$CMD" && LC_ALL=C awk -v out="$WORK/awk.scn" -f "$ROOT/bench/cmdscan.awk" GAME.cmd \
      >"$WORK/awk.console")
  }
  cmdscan_run || fail "cmdscan failed"
  awk_run || fail "the awk script failed"
  cmp -s "$CMD/GAME.scn" "$WORK/awk.scn" || fail "cmdscan and awk wrote different .scn files"
  cmp -s "$WORK/cmdscan.console" "$WORK/awk.console" || fail "cmdscan and awk showed different lines"
  OUT_LINES=$(tr -cd '\n' <"$CMD/GAME.scn" | wc -c)
  SHOWN=$(wc -l <"$WORK/cmdscan.console")
  say "CMDSCAN, best of $REPEATS: $OUT_LINES lines, $SHOWN numbered (same bytes as the awk script's)"
  T_CMDSCAN=$(best_us cmdscan_run)
  T_AWK=$(best_us awk_run)
  printf '  %-37s%s\n' "awk script ($(readlink -f "$(command -v awk)"))" "$(ms "$T_AWK")"
  printf '  %-37s%s\n' "cmdscan" "$(ms "$T_CMDSCAN")"
  PEAK_CMDSCAN=$(peak_kib sh -c "cd '$CMD' && exec '$CMDSCAN' GAME")
  say "  peak memory: $PEAK_CMDSCAN KiB"
  if command -v strace >/dev/null; then
    (cd "$CMD" && strace -c -f -o "$WORK/strace.txt" "$CMDSCAN" GAME >/dev/null)
    # One more run that records where each write goes: NAME.scn or the console.
    (cd "$CMD" && strace -f -e trace=write -e signal=none -o "$WORK/writes.txt" "$CMDSCAN" GAME \
      >"$WORK/cmdscan.console")
    CALLS=$(awk '$NF == "total" { print $(NF-2) }' "$WORK/strace.txt")
    CONSOLE_WRITES=$(grep -c '^[0-9 ]*write(1,' "$WORK/writes.txt" || true)
    ALL_WRITES=$(grep -c 'write(' "$WORK/writes.txt" || true)
    say "  system calls (strace -c -f): $CALLS in all; writes: $((ALL_WRITES - CONSOLE_WRITES)) to GAME.scn, $CONSOLE_WRITES to the console"
    sed -n '/^% time/,$p' "$WORK/strace.txt" | awk 'NR <= 12' | sed 's/^/    /'
  fi
  say ""
  say "Targets:"
  verdict "cmdscan / awk" "$(ratio "$T_CMDSCAN" "$T_AWK")" 3
  if [[ -n ${CALLS:-} ]]; then
    verdict "system calls per output line, console aside" \
      "$(awk -v c="$CALLS" -v w="$CONSOLE_WRITES" -v n="$OUT_LINES" 'BEGIN { printf "%.4f", (c - w) / n }')" 1.01
  fi
fi

say ""
if ((FAILURES == 0)); then say "All targets met."; else say "$FAILURES target(s) missed."; fi
