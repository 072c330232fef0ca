#!/usr/bin/env bash
# The same characterisation twice, each against a fresh emulated board of the
# same description on a loopback address of its own: through the 64-bit DLL,
# loaded by name by a Windows host program under wine64, and through the
# Linux shared library. Both must print the same figures (to 12 significant
# digits, compare_figures.py), and the DLL's clock
# file must land in the Windows folder the host named (C:\...\clk\).
#   end_to_end.sh --wine-prefix DIR --simulator kxbert-sim --board BOARD.json
#                 --linux-host PROGRAM --linux-library libKXBert_API.so
#                 --windows-tree build-mingw-x86_64 --work DIR
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
while [ "$#" -gt 1 ]; do
  case "$1" in
    --wine-prefix) prefix="$2" ;;
    --simulator) simulator="$2" ;;
    --board) board="$2" ;;
    --linux-host) linux_host="$2" ;;
    --linux-library) linux_library="$2" ;;
    --windows-tree) windows_tree="$2" ;;
    --work) work="$2" ;;
    *) echo "end_to_end: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done

windows_host="$windows_tree/tests/windows/host_characterisation.exe"
for file in "$windows_tree/KXBert_API.dll" "$windows_host"; do
  if [ ! -f "$file" ]; then
    echo "end_to_end: no $file: the Windows build failed or was not run"
    exit 1
  fi
done

rm -rf "$work"
mkdir -p "$work/linux" "$work/app"
# The program and the DLL side by side, as a user installs them.
cp "$windows_tree/KXBert_API.dll" "$windows_host" "$work/app/"
windows_folder='C:\kxbert-end-to-end\'
rm -rf "$prefix/drive_c/kxbert-end-to-end"

simulators=()
stop_simulators() {
  local pid
  for pid in "${simulators[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${simulators[@]}"; do wait "$pid" 2>/dev/null; done
}
trap stop_simulators EXIT

# start_simulator ADDRESS LOG: waits (at most 10 s) until it listens.
start_simulator() {
  "$simulator" --listen "$1" --config "$board" >"$2" 2>&1 &
  simulators+=("$!")
  local tries
  for tries in $(seq 100); do
    grep -q "listening on" "$2" && return 0
    sleep 0.1
  done
  echo "end_to_end: the emulated board on $1 did not start:"
  cat "$2"
  return 1
}
# 127.0.N.61 and .62, N from the process id: outside the test programs'
# 127.A.B.C (A from 1 up), away from 127.0.0.1 and from another run of this.
block=$((20 + $$ % 200))
linux_board="127.0.$block.61"
windows_board="127.0.$block.62"
start_simulator "$linux_board" "$work/board-linux.log" || exit 1
start_simulator "$windows_board" "$work/board-windows.log" || exit 1

"$linux_host" "$linux_library" "$linux_board" "$work/linux/" >"$work/linux.txt" 2>"$work/linux.err" &
linux_pid=$!
(cd "$work/app" && "$here/wine_run.sh" "$prefix" host_characterisation.exe KXBert_API.dll "$windows_board" "$windows_folder") \
  >"$work/windows.txt" 2>"$work/windows.err"
windows_status=$?
wait "$linux_pid"
linux_status=$?

if [ "$windows_status" -eq 77 ]; then
  cat "$work/windows.txt"
  exit 77
fi
status=0
if [ "$linux_status" -ne 0 ]; then
  echo "end_to_end: the Linux host failed ($linux_status):"
  cat "$work/linux.err"
  status=1
fi
if [ "$windows_status" -ne 0 ]; then
  echo "end_to_end: the Windows host failed ($windows_status):"
  cat "$work/windows.err"
  status=1
fi
if ! /usr/bin/python3 "$here/compare_figures.py" "$work/linux.txt" "$work/windows.txt"; then
  echo "end_to_end: the DLL's figures differ from the shared library's (above)"
  status=1
fi
if [ ! -f "$prefix/drive_c/kxbert-end-to-end/clk/10.clk" ]; then
  echo "end_to_end: the DLL's clock file is not in $windows_folder""clk\\"
  status=1
fi
if [ "$status" -eq 0 ]; then
  echo "end_to_end: the DLL under Wine and the shared library gave the same figures:"
  cut -c1-160 "$work/linux.txt"
fi
exit "$status"
