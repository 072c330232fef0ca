#!/usr/bin/env bash
# What an installation is built from: the target kxbert_installed builds the
# installed targets and no test, and an install (so cpack, whose packages are
# installs) builds nothing first, in particular not the whole tree with its
# tests on one job. Read from the Makefiles the build tree generated.
#   installed_targets_test.sh BUILD_TREE
set -euo pipefail
tree="$1"
if [ ! -f "$tree/Makefile" ] || [ ! -f "$tree/CMakeFiles/Makefile2" ]; then
  echo "installed_targets_test: not a Makefile build tree; nothing to read"
  exit 0
fi
failures=0
fail() {
  echo "installed_targets_test: $*" >&2
  failures=$((failures + 1))
}

# The rule's prerequisites, one per line (a rule may be split over lines).
prerequisites() {
  sed -n "s|^$2: *||p" "$1" | tr ' ' '\n' | sed '/^$/d'
}

preinstall="$(prerequisites "$tree/Makefile" preinstall)"
if grep -qx all <<<"$preinstall"; then
  fail "make install and cpack build the whole tree first (preinstall depends on all)"
fi

installed="$(prerequisites "$tree/CMakeFiles/Makefile2" 'CMakeFiles/kxbert_installed.dir/all')"
[ -n "$installed" ] || fail "no target kxbert_installed"
for needed in src/CMakeFiles/KXBert_API.dir/all tools/CMakeFiles/kxbert.dir/all sim/CMakeFiles/kxbert-sim.dir/all \
              python/CMakeFiles/kxbert_python.dir/all bindings/CMakeFiles/kxbert_binding_declarations.dir/all; do
  grep -qx "$needed" <<<"$installed" || fail "kxbert_installed does not build ${needed%.dir/all}"
done
if grep -q '^tests/' <<<"$installed"; then
  fail "kxbert_installed builds tests: $(grep '^tests/' <<<"$installed" | tr '\n' ' ')"
fi
[ "$failures" -eq 0 ]
