# Set-up shared by scripts/demo and scripts/test: the Debian packages the
# build needs, then configuring and building a tree. Sourced, not run.

KXBERT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KXBERT_JOBS=2

KXBERT_PACKAGES=(
  build-essential cmake g++ googletest libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev
  libasio-dev libcli11-dev libfmt-dev nlohmann-json3-dev python3 gnuplot-nox
  python3-numpy python3-pytest python3-matplotlib python3-jsonschema mono-mcs mono-runtime pkg-config
  python3-pyvisa python3-pyvisa-py python3-requests python3-websockets
  chromium chromium-driver python3-selenium firefox-esr libjs-chart.js
)

# What scripts/test adds for the Windows DLLs: the MinGW-w64 cross compilers
# (POSIX thread model) and binutils, wine64 to run the 64-bit programs, ccache.
KXBERT_WINDOWS_PACKAGES=(
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine64 ccache
)

# What scripts/fuzz adds for the libFuzzer targets: clang and its runtime
# libraries (libFuzzer, the sanitizers).
KXBERT_FUZZ_PACKAGES=(clang libclang-rt-dev)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

package_installed() {
  dpkg -s "$1" 2>/dev/null | grep -q '^Status: install ok installed'
}

# install_missing_packages [more packages...]
install_missing_packages() {
  local missing=() package
  for package in "${KXBERT_PACKAGES[@]}" "$@"; do
    package_installed "$package" || missing+=("$package")
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  echo "== installing ${missing[*]}"
  as_root apt-get update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# ccache, where installed, keeps compiled objects between runs. Paths under
# the checkout are hashed relative to it, so a clone in another folder on the
# same machine finds what an earlier run compiled.
export CCACHE_BASEDIR="$KXBERT_ROOT" CCACHE_NOHASHDIR=1
compiler_launcher_options() {
  command -v ccache >/dev/null 2>&1 || return 0
  echo "-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
}

# configure_tree DIR [cmake options...]
configure_tree() {
  local dir="$1"
  shift
  local launcher
  launcher="$(compiler_launcher_options)"
  # shellcheck disable=SC2086 # the launcher options are two words, or none
  cmake -S "$KXBERT_ROOT" -B "$KXBERT_ROOT/$dir" $launcher "$@"
}

# build_tree DIR [targets...]
build_tree() {
  local dir="$1"
  shift
  local targets=()
  [ "$#" -gt 0 ] && targets=(--target "$@")
  cmake --build "$KXBERT_ROOT/$dir" -j"$KXBERT_JOBS" "${targets[@]}"
}

# without_aslr COMMAND...: runs the command with address-space randomisation
# off for it and its children, where the machine allows it. The sanitizers'
# runtimes of these compilers can find their shadow memory taken on kernels
# that randomise mappings widely (a start-up failure, or a crash of one
# process in many); the sanitizer runs do not depend on luck that way.
without_aslr() {
  if setarch "$(uname -m)" -R true >/dev/null 2>&1; then
    setarch "$(uname -m)" -R "$@"
  else
    "$@"
  fi
}
