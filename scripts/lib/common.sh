# Shared by the scripts: where things are, the Debian packages the project
# needs, and the CMake configure step. Sourced, not run.

WENDOX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export CCACHE_BASEDIR="$WENDOX_ROOT"
export CCACHE_NOHASHDIR=1

# Everything a fresh Debian 12 machine needs to build, test and run Wendox.
WENDOX_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git ca-certificates curl
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-tools-dev qt6-svg-dev qt6-pdf-dev qt6-qpa-plugins libqt6sql6-sqlite
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtqml
  qml6-module-qtqml-workerscript qml6-module-qtquick-dialogs qml6-module-qttest
  qcoro-qt6-dev libcpp-httplib-dev nlohmann-json3-dev libsodium-dev libsqlite3-dev libssl-dev
  libarchive-dev libgl-dev libbenchmark-dev libgmp-dev minisign
  libzip-dev libsimdjson-dev libqrencode-dev libzxing-dev poppler-utils fonts-liberation2
  xvfb xauth procps fonts-dejavu-core dbus-daemon x11-utils xdotool
  clang libclang-rt-14-dev
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs what is missing; quick when everything is there already.
install_packages() {
  local missing=()
  local pkg
  for pkg in "${WENDOX_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing ${#missing[@]} Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -q
  as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Compiler caches hit across clones and worktrees of the repository: paths are
# taken relative to its root.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$WENDOX_ROOT}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

# configure BUILD_DIR CMAKE_ARGS...
configure() {
  local dir="$1"
  shift
  cmake -S "$WENDOX_ROOT" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; return 1; }
}

jobs() {
  nproc 2>/dev/null || echo 2
}
