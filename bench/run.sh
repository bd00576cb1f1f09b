#!/usr/bin/env bash
# Times KORVEL and CMDSCAN on generated workloads, beside the floors of their
# jobs when ../shared/bench is there, and prints every figure with its ratio
# against the target. See bench/README.md.
#
#   bench/run.sh                 # build into build-bench, 1,000,000 lines, best of 11
#   REPEATS=3 BENCH_LINES=200000 BUILD_DIR=/tmp/b BENCH_CPU=3 BENCH_DIR=/tmp bench/run.sh
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
REPEATS=${REPEATS:-11}
LINES_WANTED=${BENCH_LINES:-1000000}
# The floors are in ../shared/bench beside the project; from a git worktree,
# beside its main checkout.
FLOORS=${BENCH_FLOORS:-$ROOT/../shared/bench}
if [[ -z ${BENCH_FLOORS:-} && ! -d $FLOORS ]] &&
  COMMON=$(git -C "$ROOT" rev-parse --path-format=absolute --git-common-dir 2>/dev/null); then
  FLOORS=$(dirname "$COMMON")/../shared/bench
fi
# The workloads, and every file the runs write, are kept in memory (/dev/shm,
# where it is a tmpfs with room), unless BENCH_DIR names another folder: on a
# disk, writing out what one run wrote takes time from the runs after it, a
# different share each time, and that is the disk's time, not the program's.
if [[ -n ${BENCH_DIR:-} ]]; then
  PLACE=$BENCH_DIR
elif [[ $(stat -f -c %T /dev/shm 2>/dev/null) == tmpfs ]] &&
  (($(df -k --output=avail /dev/shm 2>/dev/null | tail -n 1) > 2 * 1024 * 1024)); then
  PLACE=/dev/shm
else
  PLACE=${TMPDIR:-/tmp}
fi
WORK=$(mktemp -d "$PLACE/qbench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

say() { printf '%s\n' "$*"; }
fail() {
  say "run.sh: $*" >&2
  exit 1
}

# ---- One core -----------------------------------------------------------------------

# The core that was idlest over half a second, from /proc/stat.
quiet_cpu() {
  local before after
  before=$(grep '^cpu[0-9]' /proc/stat)
  sleep 0.5
  after=$(grep '^cpu[0-9]' /proc/stat)
  paste <(printf '%s\n' "$before") <(printf '%s\n' "$after") |
    awk '{ n = NF / 2; idle = ($(n + 5) + $(n + 6)) - ($5 + $6); print substr($1, 4), idle }' |
    sort -k2,2nr | awk 'NR == 1 { print $1 }'
}

PIN=()
if command -v taskset >/dev/null; then
  CPU=${BENCH_CPU:-$( [[ -r /proc/stat ]] && quiet_cpu || echo 0)}
  PIN=(taskset -c "$CPU")
  WHERE="on core $CPU"
else
  WHERE="on any core (no taskset)"
fi

# ---- Build and workloads --------------------------------------------------------

say "Building in $BUILD (RelWithDebInfo) ..."
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target korvel cmdscan make_workload on_terminal >/dev/null
KORVEL=$BUILD/korvel
CMDSCAN=$BUILD/cmdscan

HAVE_FLOORS=0
if [[ -f $FLOORS/korvel_floor.c && -f $FLOORS/cmdscan_floor.c ]]; then
  CC=${CC:-cc}
  "$CC" -O2 -o "$WORK/korvel_floor" "$FLOORS/korvel_floor.c" || fail "could not build korvel_floor"
  "$CC" -O2 -o "$WORK/cmdscan_floor" "$FLOORS/cmdscan_floor.c" || fail "could not build cmdscan_floor"
  HAVE_FLOORS=1
fi

say "Writing the workloads ($LINES_WANTED lines) into $WORK ..."
"$BUILD/make_workload" --lines "$LINES_WANTED" --includes "${BENCH_INCLUDES:-10000}" "$WORK"
"$BUILD/make_workload" --lines $((2 * LINES_WANTED)) --only big "$WORK/double"

# ---- Helpers ----------------------------------------------------------------------

# rounds FUNCTION...: runs every function once per round, REPEATS rounds, one
# after the other so that the machine's ups and downs fall on all of them
# alike, and keeps each one's shortest wall time in BEST[FUNCTION], in
# microseconds. Each must succeed every time.
declare -A BEST
rounds() {
  local f t0 t1 us
  for f in "$@"; do BEST[$f]=; done
  for ((i = 0; i < REPEATS; i++)); do
    for f in "$@"; do
      t0=$(date +%s%N)
      "$f" || fail "failed: $f"
      t1=$(date +%s%N)
      us=$(((t1 - t0) / 1000))
      if [[ -z ${BEST[$f]} || $us -lt ${BEST[$f]} ]]; then BEST[$f]=$us; fi
    done
  done
}

ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1000 }'; }
figure() { printf '  %-44s %s\n' "$1" "$(ms "$2")"; }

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

# same_files DIR1 DIR2 NAME...: the named files are byte for byte the same.
same_files() {
  local name
  for name in "${@:3}"; do
    cmp -s "$1/$name" "$2/$name" || fail "$1/$name and $2/$name differ"
  done
}

# ---- KORVEL -----------------------------------------------------------------------

BIG=$WORK/big
SMALL=$WORK/small
SHORT=$WORK/short
check_korvel() {
  (cd "$1" && "$KORVEL" GAME /B >"$WORK/console.txt") || fail "korvel failed in $1"
  grep -q '200 short-cut messages converted' "$WORK/console.txt" ||
    fail "unexpected console output in $1: $(tail -3 "$WORK/console.txt")"
}
check_korvel "$BIG"
check_korvel "$SMALL"
check_korvel "$SHORT"
SHORT_REFERENCES=$(sed -n 's/^\([0-9]*\) labels converted.*/\1/p' "$WORK/console.txt")
SOURCE_BYTES=$(cat "$BIG"/GAME.QND "$BIG"/PART*.QND | wc -c)
SOURCE_LINES=$(cat "$BIG"/GAME.QND "$BIG"/PART*.QND | wc -l)
SHORT_BYTES=$(cat "$SHORT"/GAME.QND "$SHORT"/PART*.QND | wc -c)
SHORT_LINES=$(cat "$SHORT"/GAME.QND "$SHORT"/PART*.QND | wc -l)
SHORT_WRITTEN=$(cat "$SHORT"/GAME.QND "$SHORT"/PART*.QND | tr -cd '[' | wc -c)
KORVEL_OUTPUTS=(GAME.CMD GAME.DAT GAME.MSG GAME.INS GAME.TTL)

# The floor writes the same five files; in folders of its own.
FLOOR_BIG=$WORK/floor-big
FLOOR_SMALL=$WORK/floor-small
FLOOR_SHORT=$WORK/floor-short
if ((HAVE_FLOORS)); then
  for game in BIG SMALL SHORT; do
    from=${!game}
    floor=FLOOR_$game
    to=${!floor}
    mkdir "$to"
    cp "$from"/GAME.QND "$from"/PART*.QND "$to"
    (cd "$to" && "$WORK/korvel_floor" GAME >/dev/null) || fail "korvel_floor failed in $to"
    same_files "$from" "$to" "${KORVEL_OUTPUTS[@]}"
  done
fi

# The runs. Each works in its workload's folder, as an author would.
cat_big() { (cd "$BIG" && "${PIN[@]}" cat GAME.QND PART*.QND >"$WORK/cat.out"); }
korvel_big() { (cd "$BIG" && "${PIN[@]}" "$KORVEL" GAME /B >"$WORK/console.txt"); }
korvel_small() { (cd "$SMALL" && "${PIN[@]}" "$KORVEL" GAME /B >"$WORK/console.txt"); }
korvel_short() { (cd "$SHORT" && "${PIN[@]}" "$KORVEL" GAME /B >"$WORK/console.txt"); }
# A pseudo-terminal on stdin and stdout, nothing typed; what korvel shows is read and dropped.
korvel_terminal() { (cd "$BIG" && "${PIN[@]}" "$BUILD/on_terminal" "$KORVEL" GAME /B); }
korvel_floor() { (cd "$FLOOR_BIG" && "${PIN[@]}" "$WORK/korvel_floor" GAME >/dev/null); }
korvel_floor_small() { (cd "$FLOOR_SMALL" && "${PIN[@]}" "$WORK/korvel_floor" GAME >/dev/null); }
korvel_floor_short() { (cd "$FLOOR_SHORT" && "${PIN[@]}" "$WORK/korvel_floor" GAME >/dev/null); }

KORVEL_RUNS=(cat_big korvel_big korvel_small korvel_short korvel_terminal)
((HAVE_FLOORS)) && KORVEL_RUNS+=(korvel_floor korvel_floor_small korvel_floor_short)
rounds "${KORVEL_RUNS[@]}"

say ""
say "KORVEL /B, best of $REPEATS rounds $WHERE: $SOURCE_LINES source lines, $SOURCE_BYTES bytes, $(ls "$BIG"/PART*.QND | wc -l) include files"
figure "cat of the same files to a file" "${BEST[cat_big]}"
((HAVE_FLOORS)) && figure "korvel_floor (the same five files)" "${BEST[korvel_floor]}"
((HAVE_FLOORS)) && figure "korvel_floor, 100-label game" "${BEST[korvel_floor_small]}"
figure "2,078-label game, output redirected" "${BEST[korvel_big]}"
figure "100-label game, output redirected" "${BEST[korvel_small]}"
figure "2,078-label game on a terminal" "${BEST[korvel_terminal]}"
awk -v l="$SHORT_LINES" -v b="$SHORT_BYTES" -v w="$SHORT_WRITTEN" -v r="$SHORT_REFERENCES" 'BEGIN {
  printf "  short lines: %d source lines; a line %.1f bytes, %.2f references (%.2f replaced, macro texts included)\n",
    l, b / l, w / l, r / l }'
((HAVE_FLOORS)) && figure "korvel_floor, short lines" "${BEST[korvel_floor_short]}"
figure "2,078-label game, short lines" "${BEST[korvel_short]}"
PEAK_BIG=$(peak_kib sh -c "cd '$BIG' && exec '$KORVEL' GAME /B")
PEAK_DOUBLE=$(peak_kib sh -c "cd '$WORK/double/big' && exec '$KORVEL' GAME /B")
say "  peak memory: $PEAK_BIG KiB; with twice the lines: $PEAK_DOUBLE KiB"
say ""
say "Targets:"
if ((HAVE_FLOORS)); then
  verdict "korvel / korvel_floor" "$(ratio "${BEST[korvel_big]}" "${BEST[korvel_floor]}")" 1.3
  verdict "korvel / korvel_floor, short lines" \
    "$(ratio "${BEST[korvel_short]}" "${BEST[korvel_floor_short]}")" 1.3
else
  say "  (no floors in $FLOORS: korvel / korvel_floor not measured)"
fi
verdict "2,078 labels / 100 labels" "$(ratio "${BEST[korvel_big]}" "${BEST[korvel_small]}")" 1.1
if ((HAVE_FLOORS)); then
  printf '  %-44s %8.2f   (no target: the same for the least work)\n' "korvel_floor, 2,078 labels / 100 labels" \
    "$(ratio "${BEST[korvel_floor]}" "${BEST[korvel_floor_small]}")"
fi
verdict "terminal / redirected" "$(ratio "${BEST[korvel_terminal]}" "${BEST[korvel_big]}")" 1.2
verdict "peak memory, MB (big)" "$(awk -v k="$PEAK_BIG" 'BEGIN { print k / 1024 }')" 4
verdict "peak memory, MB (twice the lines)" "$(awk -v k="$PEAK_DOUBLE" 'BEGIN { print k / 1024 }')" 4

# ---- Start-up and include lookup ----------------------------------------------------

# The bundled example, a game of a few hundred lines: nearly all of a run is
# starting the process. Timed as 100 runs in a row, beside 100 of `true`.
EXAMPLE=$WORK/example
mkdir "$EXAMPLE"
cp "$ROOT"/examples/*.QND "$EXAMPLE"
TRUE=$(type -P true)
hundred() { "${PIN[@]}" bash -c 'for ((i = 0; i < 100; i++)); do "$@" >/dev/null || exit 1; done' _ "$@"; }
true_100() { (cd "$EXAMPLE" && hundred "$TRUE" LANTERN /B); }
korvel_example_100() { (cd "$EXAMPLE" && hundred "$KORVEL" LANTERN /B); }

# Many include files, named in small letters on the disk and in capitals in
# the #INCLUDE lines, against the same with capitals on the disk too.
INCLUDES=$(ls "$WORK/upper" | grep -c '^INC')
korvel_lower() { (cd "$WORK/lower" && "${PIN[@]}" "$KORVEL" GAME /B >"$WORK/console.txt"); }
korvel_upper() { (cd "$WORK/upper" && "${PIN[@]}" "$KORVEL" GAME /B >"$WORK/console.txt"); }
korvel_lower || fail "korvel failed in $WORK/lower"
korvel_upper || fail "korvel failed in $WORK/upper"
same_files "$WORK/lower" "$WORK/upper" "GAME.CMD" "GAME.DAT"

rounds true_100 korvel_example_100 korvel_lower korvel_upper
say ""
say "Start-up and include lookup, best of $REPEATS rounds $WHERE:"
figure "true, 100 runs" "${BEST[true_100]}"
figure "korvel LANTERN /B (the example), 100 runs" "${BEST[korvel_example_100]}"
figure "$INCLUDES includes, named in capitals on the disk" "${BEST[korvel_upper]}"
figure "$INCLUDES includes, named in small letters" "${BEST[korvel_lower]}"
say ""
say "Targets:"
verdict "example / true" "$(ratio "${BEST[korvel_example_100]}" "${BEST[true_100]}")" 2
verdict "includes in small letters / in capitals" \
  "$(ratio "${BEST[korvel_lower]}" "${BEST[korvel_upper]}")" 1.5

# ---- CMDSCAN ----------------------------------------------------------------------

CMD=$WORK/cmd
FLOOR_CMD=$WORK/floor-cmd
(cd "$CMD" && "$CMDSCAN" GAME >"$WORK/cmdscan.console") || fail "cmdscan failed"
(cd "$CMD" && LC_ALL=C awk -v out="$WORK/awk.scn" -f "$ROOT/bench/cmdscan.awk" GAME.cmd \
  >"$WORK/awk.console") || fail "the awk script failed"
cmp -s "$CMD/GAME.scn" "$WORK/awk.scn" || fail "cmdscan and awk wrote different .scn files"
cmp -s "$WORK/cmdscan.console" "$WORK/awk.console" || fail "cmdscan and awk showed different lines"
if ((HAVE_FLOORS)); then
  mkdir "$FLOOR_CMD"
  cp "$CMD/GAME.cmd" "$FLOOR_CMD"
  (cd "$FLOOR_CMD" && "$WORK/cmdscan_floor" GAME >"$WORK/floor.console") || fail "cmdscan_floor failed"
  same_files "$CMD" "$FLOOR_CMD" GAME.scn
  cmp -s "$WORK/cmdscan.console" "$WORK/floor.console" || fail "cmdscan and its floor showed different lines"
fi

cmdscan_redirected() { (cd "$CMD" && "${PIN[@]}" "$CMDSCAN" GAME >"$WORK/cmdscan.console"); }
cmdscan_terminal() { (cd "$CMD" && "${PIN[@]}" "$BUILD/on_terminal" "$CMDSCAN" GAME); }
cmdscan_floor() { (cd "$FLOOR_CMD" && "${PIN[@]}" "$WORK/cmdscan_floor" GAME >"$WORK/floor.console"); }
# What the terminal alone costs: the same console lines copied to it.
cat_console_terminal() { "${PIN[@]}" "$BUILD/on_terminal" cat "$WORK/awk.console"; }

CMDSCAN_RUNS=(cmdscan_redirected cmdscan_terminal cat_console_terminal)
((HAVE_FLOORS)) && CMDSCAN_RUNS+=(cmdscan_floor)
rounds "${CMDSCAN_RUNS[@]}"
T0=$(date +%s%N)
(cd "$CMD" && LC_ALL=C awk -v out="$WORK/awk.scn" -f "$ROOT/bench/cmdscan.awk" GAME.cmd >/dev/null)
T_AWK=$((($(date +%s%N) - T0) / 1000))

OUT_LINES=$(tr -cd '\n' <"$CMD/GAME.scn" | wc -c)
SHOWN=$(wc -l <"$WORK/cmdscan.console")
say ""
say "CMDSCAN, best of $REPEATS rounds $WHERE: $OUT_LINES lines, $SHOWN numbered (same bytes as the awk script's)"
figure "awk script, once" "$T_AWK"
((HAVE_FLOORS)) && figure "cmdscan_floor (the same listing and console)" "${BEST[cmdscan_floor]}"
figure "cmdscan, console redirected" "${BEST[cmdscan_redirected]}"
figure "cmdscan on a terminal" "${BEST[cmdscan_terminal]}"
figure "cat of the console lines to a terminal" "${BEST[cat_console_terminal]}"
if command -v strace >/dev/null; then
  (cd "$CMD" && strace -f -e trace=write -e signal=none -o "$WORK/writes.txt" "$CMDSCAN" GAME \
    >"$WORK/cmdscan.console")
  CONSOLE_WRITES=$(grep -c '^[0-9 ]*write(1,' "$WORK/writes.txt" || true)
  ALL_WRITES=$(grep -c 'write(' "$WORK/writes.txt" || true)
  say "  writes (strace): $((ALL_WRITES - CONSOLE_WRITES)) to GAME.scn, $CONSOLE_WRITES to the console"
fi
say ""
say "Targets:"
if ((HAVE_FLOORS)); then
  verdict "cmdscan / cmdscan_floor" "$(ratio "${BEST[cmdscan_redirected]}" "${BEST[cmdscan_floor]}")" 1.25
else
  say "  (no floors in $FLOORS: cmdscan / cmdscan_floor not measured)"
fi
verdict "terminal / redirected" "$(ratio "${BEST[cmdscan_terminal]}" "${BEST[cmdscan_redirected]}")" 1.3
printf '  %-44s %8.2f   (no target: what cmdscan adds to the terminal alone)\n' \
  "terminal / cat of its lines to a terminal" \
  "$(ratio "${BEST[cmdscan_terminal]}" "${BEST[cat_console_terminal]}")"

say ""
if ((FAILURES == 0)); then say "All targets met."; else say "$FAILURES target(s) missed."; fi
