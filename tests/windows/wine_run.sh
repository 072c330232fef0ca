#!/usr/bin/env bash
# Runs a Windows program under wine64 in the given prefix, without a display
# and without Wine's own messages:
#   wine_run.sh PREFIX --prepare          makes the prefix (Wine's first start)
#   wine_run.sh PREFIX PROGRAM [ARGS...]  runs the program, its exit code is ours
# When Wine cannot start, says so on one line and exits with 77 (skipped).
set -uo pipefail

prefix="$(realpath -m "$1")"  # Wine takes only an absolute prefix
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY WAYLAND_DISPLAY

wine=""
for candidate in "${KXBERT_WINE:-}" /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then
    wine="$candidate"
    break
  fi
done
if [ -z "$wine" ]; then
  echo "windows: wine cannot start: no wine64 on this machine (Debian package wine64); the Windows programs were not run"
  exit 77
fi

if [ "${1:-}" = "--prepare" ]; then
  mkdir -p "$prefix"
  if ! output=$(timeout 280 "$wine" cmd /c exit 2>&1); then
    echo "windows: wine cannot start ($wine in $prefix): ${output//$'\n'/ }; the Windows programs were not run"
    exit 77
  fi
  echo "windows: wine ready in $prefix"
  exit 0
fi

if ! timeout 120 "$wine" cmd /c exit >/dev/null 2>&1; then
  echo "windows: wine cannot start ($wine in $prefix); $1 was not run"
  exit 77
fi
exec "$wine" "$@"
