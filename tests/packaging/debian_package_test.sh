#!/usr/bin/env bash
# Makes the Debian package from a built tree and reads it back: the files a
# user installs, the run-time dependencies it declares, a pkg-config file
# for /usr.
#   debian_package_test.sh BUILD_TREE WORK_DIR
set -euo pipefail
tree="$1" work="$2"
rm -rf "$work"
mkdir -p "$work"
cpack -G DEB --config "$tree/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
shopt -s nullglob
packages=("$work"/kxbert_*_*.deb)
[ "${#packages[@]}" -eq 1 ] || { echo "debian_package_test: expected one kxbert_*.deb, found ${#packages[*]}" >&2; exit 1; }
package="${packages[0]}"
failures=0
expect() {
  if ! grep -qE "$2" <<<"$1"; then
    echo "debian_package_test: $3" >&2
    failures=$((failures + 1))
  fi
}
depends="$(dpkg-deb -f "$package" Depends)"
echo "Depends: $depends"
for dependency in python3 python3-numpy libc6 'libstdc\+\+6'; do
  expect "$depends" "(^|, )$dependency( |,|$)" "the package does not depend on $dependency"
done
files="$(dpkg-deb -c "$package" | awk '{print $6}')"
for file in usr/bin/kxbert usr/bin/kxbert-sim usr/bin/kxbertd usr/lib/systemd/system/kxbertd.service \
            usr/share/kxbert/kxbertd.json usr/include/KXBert_API.h usr/include/kxbert/last_failure.h \
            usr/include/kxbert/board_model.h usr/include/kxbert/bathtub_fit.h \
            usr/include/kxbert/instance_summary.h usr/include/kxbert/sampling_point.h \
            usr/include/kxbert/offline.h usr/lib/libkxbert_offline.a \
            usr/lib/libKXBert_API.so.2 usr/lib/libKXBert_API.so usr/lib/cmake/KXBert/KXBertConfig.cmake \
            usr/lib/pkgconfig/kxbert.pc usr/lib/python3/dist-packages/kxbert/_declarations.py \
            usr/share/kxbert/dotnet/KXBertApi.cs; do
  expect "$files" "^\./$file\$" "the package lacks /$file"
done
pc="$(dpkg-deb --fsys-tarfile "$package" | tar -xO ./usr/lib/pkgconfig/kxbert.pc)"
expect "$pc" "^prefix=/usr$" "kxbert.pc does not name the prefix /usr"
[ "$failures" -eq 0 ] && echo "debian_package_test: $(basename "$package") passed"
