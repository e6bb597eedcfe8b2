#!/bin/sh
# Installs the Debian packages Gridfold needs (only those missing), builds it, and then either
# starts it (run), runs every test (test), builds and runs the sanitizer tests (asan), or runs the
# benchmarks (bench).
set -eu
cd "$(dirname "$0")"

PACKAGES="build-essential cmake ninja-build pkg-config ccache qt6-base-dev libgl-dev
  libglib2.0-dev libarchive-dev libicu-dev libgtest-dev libgmock-dev libbenchmark-dev
  adwaita-icon-theme shared-mime-info desktop-file-utils clang-format dbus-daemon libglib2.0-bin
  libqt6svg6 openssh-server gvfs-backends gvfs-daemons gvfs-fuse dbus python3-pyftpdlib"

install_missing() {
    missing=""
    for p in $PACKAGES; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
            missing="$missing $p"
        fi
    done
    [ -z "$missing" ] && return 0
    echo "Installing:$missing"
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    # shellcheck disable=SC2086
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
}

build() {
    dir="$1"; shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
        -DGRIDFOLD_WERROR="${GRIDFOLD_WERROR:-OFF}" "$@" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
}

action="${1:-run}"
install_missing
case "$action" in
    run)
        build build
        exec ./build/gridfold
        ;;
    test)
        build build
        QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 300
        ;;
    asan)
        BUILD_TYPE=Debug build build-asan -DGRIDFOLD_SANITIZE=ON -DGRIDFOLD_BENCH=OFF
        QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
            ctest --test-dir build-asan --output-on-failure --parallel "$(nproc)" --timeout 600
        ;;
    bench)
        build build
        for b in build/bench/bench_*; do
            case "$b" in *_shots) continue ;; esac  # needs a display
            if [ -f "$b" ] && [ -x "$b" ]; then "$b"; fi
        done
        ;;
    format)
        # Fails when a C++ source differs from the project's .clang-format.
        git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
        ;;
    *)
        echo "usage: $0 [run|test|asan|bench|format]" >&2
        exit 2
        ;;
esac
