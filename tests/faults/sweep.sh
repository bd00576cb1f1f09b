#!/usr/bin/env bash
# The fault sweep: each case is run once cleanly, counting the calls of open,
# read, write, close, rename, link, fchmod, lstat, opendir, readdir and
# waitpid that the program makes (fault_shim.cpp, by LD_PRELOAD), and then
# once for every one of those calls with just that call failing, each time in
# a fresh folder. A run may stop for a fault, with its message and status, but:
#   - a run that ends with status 0 leaves exactly the files of the clean run;
#   - a KORVEL run that ends with status 3 (a follow-up program that could not
#     be run) has published its outputs: every file it leaves is as it was
#     before or as the clean run left it;
#   - a KORVEL run that ends with another status leaves the files it started
#     with as they were (its outputs are published whole or not at all);
#   - no run ends with a status the program never gives (a crash), hangs, or
#     leaves a temporary file behind.
# Then the cases that write files run once more for every call that changes
# the file system, with the file system turning read-only from that call on.
# Nothing can be undone or removed then; a run that stops must still keep
# every file it started with, under its name or, when the undo of publishing
# failed, under a kept name that its message gives, and must name every
# output of its own that it left in place.
#
# usage: sweep.sh SHIM WORK_DIR KORVEL CMDSCAN EXAMPLES_DIR
set -u
shim=$(realpath "$1")
work=$2
korvel=$3
cmdscan=$4
examples=$5

rm -rf "$work"
mkdir -p "$work/bin"
log=$work/calls.log
# The stand-in compiler: one file made of the three it is given, so that
# what it read is kept after KORVEL deletes them.
printf '#!/bin/sh\ncat "$1.DAT" "$1.CMD" "$1.MSG" > "$1.GAM"\n' > "$work/bin/VALTOR"
# The stand-in runner: it shows that it ran on the compiler's file.
printf '#!/bin/sh\ncp "$1.GAM" "$1.RUN"\n' > "$work/bin/MIRRA"
chmod +x "$work/bin/VALTOR" "$work/bin/MIRRA"
export PATH="$work/bin:/usr/bin:/bin"
unset KORVEL
# A sanitizer build's runtime wants to be loaded first; the shim needs none.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0

# ---- The cases: a name, the files to make, the program and its argument ------

lantern_files() { cp "$examples/LANTERN.QND" "$examples/KEEPER.QND" .; }

# The same with the outputs of an earlier run in place, which a run that
# stops must leave as they were.
lantern_rerun_files() {
  lantern_files
  local extension
  for extension in DAT CMD MSG TTL INS; do
    printf 'An earlier run'"'"'s %s.\r\n' "$extension" > "LANTERN.$extension"
  done
}

# A source whose include, in a folder and written in small letters, is more
# than one read buffer long, and so is the .DAT file that its plain lines
# go to: a read that fails part-way through must not pass for the end of
# the file. The label after the long part shows whether the rest was read.
include_files() {
  mkdir parts
  {
    for ((i = 0; i < 1800; ++i)); do
      printf 'A plain line, to make this file longer than one buffer. %04d\r\n' "$i"
    done
    printf 'MESSAGE [Late]\r\nThe last part of the include.\r\nEND_MESSAGE\r\n'
  } > parts/long.qnd
  printf '#INCLUDE PARTS\\LONG\r\nMESSAGE [Hello]\r\nHello.\r\nEND_MESSAGE\r\n' > MAIN.QND
  printf 'COMMAND LOOK\r\n  PRINT [Hello]\r\n  PRINT [Late]\r\n  DONE\r\nEND_COMMAND\r\n' >> MAIN.QND
}

# A command file of more than one block of CMDSCAN's, in a few long lines
# (each line is one write), with COMMAND lines on both sides of the block
# boundary.
commands_files() {
  local long
  long=$(printf 'x%.0s' {1..20000})
  for ((i = 0; i < 5; ++i)); do
    printf 'command look %d %s\r\n  print %d\r\n' "$i" "$long" "$i"
  done > T.cmd
}

# name | files | program | argument | statuses it may end with | whether a
# run that stops leaves the files as they were (CMDSCAN writes as it goes) |
# whether it also runs on a file system turning read-only
cases=(
  "lantern|lantern_files|$korvel|LANTERN|0 1 2 3 10-26 99|whole|read-only"
  "lantern-again|lantern_rerun_files|$korvel|LANTERN|0 1 2 3 10-26 99|whole|read-only"
  "lantern-compiled|lantern_files|$korvel|LANTERN /G|0 1 2 3 10-26 99|whole"
  "lantern-compiled-and-run|lantern_files|$korvel|LANTERN /R|0 1 2 3 10-26 99|whole"
  "lantern-commented|lantern_files|$korvel|LANTERN +D|0 1 2 3 10-26 99|whole"
  "lantern-test-mode|lantern_files|$korvel|LANTERN /T|0 1 2 3 10-26 99|whole"
  "long-include|include_files|$korvel|MAIN|0 1 2 3 10-26 99|whole|read-only"
  "cmdscan|commands_files|$cmdscan|T|0 1|as it goes|read-only"
)

# ---- The sweep -------------------------------------------------------------------

# Every file under the current folder with its checksum, in name order.
snapshot() {
  find . -type f | LC_ALL=C sort | while read -r file; do
    printf '%s %s\n' "$file" "$(cksum < "$file")"
  done
}

known_status() {
  local status=$1 range
  for range in $2; do
    if [[ $range == *-* ]]; then
      ((status >= ${range%-*} && status <= ${range#*-})) && return 0
    else
      ((status == range)) && return 0
    fi
  done
  return 1
}

# Runs one case in a fresh folder, failing call number $2 (0: none). Sets
# status, before and left (the files before and after the run) and failed
# (the kind of call that failed).
run_case() {
  local setup=$1 at=$2 program=$3 argument=$4
  local folder=$work/run
  rm -rf "$folder"
  mkdir "$folder"
  (cd "$folder" && "$setup")
  before=$(cd "$folder" && snapshot)
  (
    cd "$folder" &&
      timeout 20 env QUENDAR_FAULT_AT="$at" QUENDAR_FAULT_LOG="$log" LD_PRELOAD="$shim" \
        "$program" $argument < /dev/null > "$work/console" 2>&1
  )
  status=$?
  left=$(cd "$folder" && snapshot)
  read -r calls failed < "$log" || { calls=0 failed=-; }
}

# True when every line of the snapshot $1 is a line of $2 or of $3, or an
# output of KORVEL's: each file as it was before, as the clean run left it,
# or published by this run (the clean run's follow-up programs took those).
each_as_before_or_clean() {
  local line
  while read -r line; do
    [[ -z $line ]] && continue
    grep -qxF -- "$line" <<< "$2" || grep -qxF -- "$line" <<< "$3" ||
      [[ $line =~ ^\./[^/]*\.(DAT|CMD|MSG|TTL|INS)\  ]] || return 1
  done <<< "$1"
}

# The checks of a run on a file system that turned read-only: every file it
# started with is there under its name or under the kept name that the
# console gives; an output of the run's own left in place is named there too;
# besides, only the temporaries and the lock, which can no longer be removed.
check_read_only_run() {
  local line file sum kept
  if ((status == 0)); then
    # Changed too late to matter: at most a lock or temporary not removed.
    if [[ $(grep -v '\.tmp-\|/\.korvel\.lock ' <<< "$left") != "$clean" ]]; then
      echo "$what but left other files than the clean run:"
      diff <(echo "$clean") <(echo "$left") | sed 's/^/    /'
      return 1
    fi
    return 0
  fi
  while read -r file sum; do
    [[ -z $file ]] && continue
    grep -qxF -- "$file $sum" <<< "$left" && continue
    kept=$(grep -F -- "$file.tmp-" <<< "$left" | grep -F -- "-old $sum" | cut -d' ' -f1)
    if [[ -z $kept ]]; then
      echo "$what and lost ${file#./}"
      return 1
    fi
    if ! grep -qF -- "${kept#./}" "$work/console"; then
      echo "$what and did not say that the old ${file#./} is in ${kept#./}"
      return 1
    fi
    if grep -q "^$file " <<< "$left" && ! grep -qF -- "${file#./}" "$work/console"; then
      echo "$what and did not name the new ${file#./}"
      return 1
    fi
  done <<< "$before"
  while read -r file sum; do
    [[ -z $file ]] && continue
    grep -q "^$file " <<< "$before" && continue
    [[ $file == *.tmp-* || $file == */.korvel.lock ]] && continue
    # CMDSCAN's listing, written as it goes, is named by the report.
    if { grep -qxF -- "$file $sum" <<< "$clean" || [[ $outputs != whole ]]; } &&
      grep -qiF -- "${file#./}" "$work/console"; then
      continue
    fi
    echo "$what and left ${file#./} without a word"
    return 1
  done <<< "$left"
}

problems=0
total=0
read_only_total=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name setup program argument statuses outputs read_only <<< "$entry"
  for mode in faults read-only; do
    [[ $mode == read-only && $read_only != read-only ]] && continue
    if [[ $mode == read-only ]]; then export QUENDAR_FAULT_READONLY=1; else unset QUENDAR_FAULT_READONLY; fi
    rm -f "$log"
    run_case "$setup" 0 "$program" "$argument"
    if ((status != 0 || calls == 0)); then
      echo "$name ($mode): the clean run ended with status $status after $calls calls counted"
      cat "$work/console"
      problems=$((problems + 1))
      continue
    fi
    clean=$left
    count=$calls
    declare -A kinds=()
    for ((at = 1; at <= count; ++at)); do
      run_case "$setup" "$at" "$program" "$argument"
      kinds[$failed]=$((${kinds[$failed]:-0} + 1))
      what="$name: failing call $at ($failed) ended with status $status"
      [[ $mode == read-only ]] && what="$name: read-only from change $at ($failed) on, status $status"
      if ((status == 124)); then
        echo "$what: the run did not end within 20 seconds"
        problems=$((problems + 1))
      elif ! known_status "$status" "$statuses"; then
        echo "$what, which the program never gives"
        problems=$((problems + 1))
      elif [[ $mode == read-only ]]; then
        check_read_only_run || problems=$((problems + 1))
      elif ((status == 3)) && [[ $outputs == whole ]]; then
        if ! each_as_before_or_clean "$left" "$before" "$clean"; then
          echo "$what but left files that are neither as before nor as the clean run left them:"
          diff <(echo "$clean") <(echo "$left") | sed 's/^/    /'
          problems=$((problems + 1))
        fi
      elif ((status != 0)) && [[ $outputs == whole && $left != "$before" ]]; then
        echo "$what but changed the files it started with:"
        diff <(echo "$before") <(echo "$left") | sed 's/^/    /'
        problems=$((problems + 1))
      # A name that cannot be looked up is not deleted, and deleting fails
      # quietly: the outputs given to the compiler may stay.
      elif ((status == 0)) && [[ $left != "$clean" ]] &&
        ! { [[ $failed =~ ^(lstat|opendir|readdir)$ ]] &&
          each_as_before_or_clean "$left" "$before" "$clean" &&
          [[ -z $(LC_ALL=C comm -23 <(echo "$clean") <(echo "$left")) ]]; }; then
        echo "$what but left other files than the clean run:"
        diff <(echo "$clean") <(echo "$left") | sed 's/^/    /'
        problems=$((problems + 1))
      fi
      if [[ $mode != read-only ]] && grep -q '\.tmp\|\.korvel\.lock' <<< "$left"; then
        echo "$what and left a temporary file: $(grep '\.tmp\|\.korvel\.lock' <<< "$left" | cut -d' ' -f1)"
        problems=$((problems + 1))
      fi
    done
    summary=""
    for kind in $(printf '%s\n' "${!kinds[@]}" | LC_ALL=C sort); do summary+=" $kind ${kinds[$kind]}"; done
    if [[ $mode == read-only ]]; then
      echo "$name: read-only from each of $count changes on:$summary"
      read_only_total=$((read_only_total + count))
    else
      echo "$name: $count calls failed one at a time:$summary"
      total=$((total + count))
    fi
    unset kinds
  done
done
unset QUENDAR_FAULT_READONLY
echo "$total faults injected, $read_only_total runs turning read-only, $problems problems"
((problems == 0))
