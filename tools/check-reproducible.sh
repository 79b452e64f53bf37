#!/bin/sh
# Checks that this tree builds into the same bytes twice: the Windows
# program (tolvane-pack.exe), its installer, portable ZIP and sums, and the
# .deb. Each is built in two build folders of its own, the compiler cache
# off (every object compiled anew), the second a while after the first and
# in another time zone; then the files are compared and their SHA-256 shown
# side by side. Unsigned builds only: a signature carries its own time.
#
#   tools/check-reproducible.sh [--windows | --linux | --engine] [--first DIR] [WORK]
#
# --windows, --linux: only that half (default: both; Windows needs the
#   Windows Qt of cmake/windows/qt/build-qt-windows.sh).
# --engine: only pack_folder.exe, of the windows-engine preset: a Windows
#   program of ours for a machine without the Windows Qt.
# --first DIR: a windows-app build folder already made from this tree
#   (build/windows-app) stands for the first Windows build, so that only one
#   is made here; its objects may come from ccache.
# WORK: where the builds go (default: a new folder under /tmp, kept).
# Takes tens of minutes on two cores. Exit status 0: every pair identical.
set -eu
cd "$(dirname "$0")/.."
source_dir=$(pwd)

halves="windows linux" first="" work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --windows) halves=windows; shift ;;
    --linux) halves=linux; shift ;;
    --engine) halves=engine; shift ;;
    --first) first=$(cd "$2" && pwd); shift 2 ;;
    -*) sed -n 's/^#   \(tools.*\)/usage: \1/p' "$0" >&2; exit 64 ;;
    *) work=$1; shift ;;
  esac
done
[ -n "$work" ] || work=$(mktemp -d /tmp/tolvane-reproducible.XXXXXX)
mkdir -p "$work"
work=$(cd "$work" && pwd)
echo "Builds in $work"

# Every object compiled anew: no cache, no launcher.
export CCACHE_DISABLE=1
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
jobs=$(nproc 2>/dev/null || echo 2)
version=$(sed -n 's/^project(TolvanePack VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package="TolvanePack-$version-win64"

# build_windows DIR: the program and its downloads, without the tests.
build_windows() {
  cmake --preset windows-app -B "$1" -DBUILD_TESTING=OFF -DTOLVANE_ENGINE_TESTS=OFF >/dev/null
  cmake --build "$1" -j "$jobs" --target windows_packages >/dev/null
}
# build_engine DIR: pack_folder.exe alone.
build_engine() {
  cmake --preset windows-engine -B "$1" -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$1" -j "$jobs" --target pack_folder >/dev/null
}
# build_linux DIR: the program and its .deb, without the tests.
build_linux() {
  cmake --preset linux -B "$1" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$1" -j "$jobs" >/dev/null
  (cd "$1" && cpack -G DEB -B "$1/deb" >/dev/null)
}

files=""
for half in $halves; do
  for n in 1 2; do
    dir="$work/$half-$n"
    if [ "$half" = windows ] && [ "$n" = 1 ] && [ -n "$first" ]; then
      dir=$first
      echo "windows 1: $dir (already built)"
    else
      # The second build runs in another time zone: nothing may depend on it.
      tz=UTC
      [ "$n" = 2 ] && tz=Pacific/Auckland
      start=$(date +%s)
      echo "$half $n: building in $dir (TZ=$tz)"
      rm -rf "$dir"
      TZ=$tz "build_$half" "$dir"
      echo "$half $n: $(($(date +%s) - start)) s"
    fi
    if [ "$half" = windows ]; then
      for f in tolvane-pack.exe "$package-setup.exe" "$package.zip" \
               "$package-SHA256SUMS.txt"; do
        files="$files $half|$f|$dir/$f"
      done
    elif [ "$half" = engine ]; then
      files="$files $half|tools/pack_folder.exe|$dir/tools/pack_folder.exe"
    else
      files="$files $half|tolvane-pack.deb|$(ls "$dir"/deb/*.deb)"
    fi
  done
done

# Side by side: the first build's sum, the second's, and whether they match.
status=0
printf '%-32s %-64s %-64s %s\n' file "first build" "second build" same
for half in $halves; do
  names=$(printf '%s\n' $files | awk -F'|' -v h="$half" '$1 == h { print $2 }' | sort -u)
  for name in $names; do
    a=$(printf '%s\n' $files | awk -F'|' -v h="$half" -v n="$name" '$1 == h && $2 == n { print $3 }' | sed -n 1p)
    b=$(printf '%s\n' $files | awk -F'|' -v h="$half" -v n="$name" '$1 == h && $2 == n { print $3 }' | sed -n 2p)
    sa=$(sha256sum "$a" | cut -d' ' -f1)
    sb=$(sha256sum "$b" | cut -d' ' -f1)
    same=yes
    if ! cmp -s "$a" "$b"; then same=NO; status=1; fi
    printf '%-32s %s %s %s\n' "$(basename "$name")" "$sa" "$sb" "$same"
  done
done
exit $status
