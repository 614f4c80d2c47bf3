#!/usr/bin/env bash
# Runs a Windows program under Wine in the given prefix:
#   wine-run.sh PREFIX program.exe [args...]
#   wine-run.sh PREFIX --init      (make the prefix; done once)
# A crash ends the program instead of starting the debugger, and WINEPATH is
# never set, so a missing runtime DLL shows as a failure to load.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
unset WINEPATH DISPLAY

init_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.qv-ready" ]; then
    wineboot --init >/dev/null 2>&1 || true
    # No crash dialog and no automatic debugger.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
    wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f >/dev/null 2>&1 || true
    wineserver -w || true
    touch "$WINEPREFIX/.qv-ready"
  fi
  flock -u 9
}

if [ "${1:-}" = "--init" ]; then
  init_prefix
  exit 0
fi
[ -f "$WINEPREFIX/.qv-ready" ] || init_prefix
exec wine "$@"
