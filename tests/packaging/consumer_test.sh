#!/usr/bin/env bash
# Builds the tiny C consumer against an installed tree and runs it against an
# emulated board found through the installed Python package.
#   consumer_test.sh find_package|pkg-config PREFIX WORK_DIR PYTHON_DIR
set -euo pipefail
how="$1" prefix="$2" work="$3" python_dir="$4"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
rm -rf "$work"
mkdir -p "$work"
case "$how" in
  find_package)
    cmake -S "$here/consumer" -B "$work" -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log" ||
      { cat "$work/configure.log"; exit 1; }
    cmake --build "$work" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
    ;;
  pkg-config)
    export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
    # shellcheck disable=SC2046 # the flags are words
    cc -std=c11 -Wall -Werror -o "$work/consumer" "$here/consumer/consumer.c" $(pkg-config --cflags --libs kxbert) \
      -Wl,-rpath,"$(pkg-config --variable=libdir kxbert)"
    # The offline helpers the command line uses, from the installed tree too.
    c++ -std=c++20 -Wall -Werror -o "$work/offline_consumer" "$here/consumer/offline_consumer.cpp" \
      -I"$prefix/include" -L"$prefix/lib" -lkxbert_offline
    "$work/offline_consumer" | grep -q '^clocks/'
    ;;
  *) echo "consumer_test: find_package or pkg-config, not $how" >&2; exit 2 ;;
esac
# The consumer links the library by its SONAME, from the installed tree.
readelf -d "$work/consumer" | grep -q 'NEEDED.*\[libKXBert_API.so.2\]'
loaded="$(ldd "$work/consumer" | sed -n 's/^\s*libKXBert_API\.so\.2 => \(\S*\) .*/\1/p')"
if [ -z "$loaded" ] || [ "$(realpath "$loaded")" != "$(realpath "$prefix/lib/libKXBert_API.so.2")" ]; then
  echo "consumer_test: the consumer loads '$loaded', not the installed library" >&2
  exit 1
fi
# The emulator: the installed package's fixture finds the installed kxbert-sim.
PYTHONPATH="$python_dir" /usr/bin/python3 "$here/../../bindings/run_with_emulator.py" \
  --expect "library 2.6, board 9101, firmware 2.3" "$work/consumer"
