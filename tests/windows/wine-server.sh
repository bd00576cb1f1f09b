#!/bin/sh
# wine-server.sh start|stop PREFIX
# Starts Wine's server for the prefix PREFIX once for a whole test run (making
# the prefix on first use), so that no test pays for its start and none holds
# a pipe open for a server that it would have started; or stops it again.
# A server that was running already (CI starts one for all of its steps) is
# left to whoever started it.
WINEPREFIX=$2
WINEDEBUG=-all
WINEDLLOVERRIDES='mscoree,mshtml='
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
mark=$WINEPREFIX.started-by-test
case $1 in
  start)
    mkdir -p "$WINEPREFIX" || exit 1
    if wineserver -p </dev/null >/dev/null 2>&1; then
      : >"$mark"
    fi
    wineboot </dev/null >/dev/null 2>&1
    ;;
  stop)
    if [ -e "$mark" ]; then
      rm -f "$mark"
      wineserver -k </dev/null >/dev/null 2>&1
    fi
    ;;
esac
exit 0
