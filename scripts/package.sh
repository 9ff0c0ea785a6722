#!/usr/bin/env bash
# Builds the user packages of the two module libraries with their install notes:
#   scripts/package.sh windows   - build/package-windows/quorvel-modules-VERSION-win32.zip
#   scripts/package.sh linux     - build/package-linux/quorvel-modules-VERSION-linux-i386.tar.gz
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
    windows) toolchain=mingw-i686.cmake ;;
    linux) toolchain=linux-i386.cmake ;;
    *) echo "package.sh: say which package: windows or linux" >&2; exit 2 ;;
esac
build="$root/build/package-$1"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DMODULES_BUILD_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
    >/dev/null
# Only what the package holds is built: the two libraries.
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target decoder selector >/dev/null
cd "$build"
cpack -B "$build" >cpack.log || { cat cpack.log >&2; exit 1; }
sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' cpack.log
