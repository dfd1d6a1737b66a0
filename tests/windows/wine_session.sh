#!/usr/bin/env bash
# Starts or stops the one wine session that the Windows tests share, in the prefix that the
# environment names (the build tree's own). Every output goes to /dev/null: wine's helper
# processes outlive this script and would otherwise hold the test runner's output open.
set -euo pipefail
exec </dev/null >/dev/null 2>&1
: "${WINEPREFIX:?the prefix must be named}"
case "${1:-}" in
    start)
        mkdir -p "$WINEPREFIX"
        wineserver -k || true  # a session that an interrupted run left in this prefix
        wineserver -w || true
        wineserver -p  # persistent until stopped, so the tests share one session
        wineboot       # creates the prefix on first use
        ;;
    stop)
        wineserver -k || true  # only this prefix's server and its processes
        wineserver -w || true
        ;;
    *)
        exit 2
        ;;
esac
