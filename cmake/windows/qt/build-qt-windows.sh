#!/usr/bin/env bash
# Builds Qt's base module for 64-bit Windows (MinGW-w64) from Debian's own
# source package, the same version as the host's Qt tools, and installs it
# into a cache folder outside any build tree:
#
#   ${TOLVANE_CACHE_DIR:-~/.cache/tolvane-pack}/qt-windows/<version>-<key>
#
# <key> is a hash of the configure options, the toolchain file (the one the
# Windows builds use, cmake/windows/mingw-w64-x86_64.cmake) and the host's Qt
# version, so a change to the options gets a folder of its own and
# `rm -rf build` costs nothing. A finished install holds the file
# ".complete"; an interrupted build is resumed from its build folder.
#
#   build-qt-windows.sh           build if missing; print the install folder
#   build-qt-windows.sh --where   print the folder it would use, build nothing
#   build-qt-windows.sh --fetch   only fetch and unpack the source (apt's
#                                 part, done before apt installs anything else)
#
# Needs: Debian's source packages in apt's sources (deb-src; `./dev test`
# adds them), dpkg-dev, cmake, ninja-build, g++-mingw-w64-x86-64-posix and
# qt6-base-dev-tools. About 15-30 minutes on two cores, 0.9 GB of build
# folder, 80 MB installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
toolchain=$here/../mingw-w64-x86_64.cmake

host_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev 2>/dev/null) || {
  echo "build-qt-windows: qt6-base-dev is not installed" >&2; exit 1; }
upstream=${host_version%%+*}      # 6.4.2
# What the program and its tests need, nothing more. Bundled zlib, png,
# freetype, harfbuzz and pcre: the DLLs then depend on nothing but Windows and
# the MinGW runtime. Traps of 6.4: without direct2d, directwrite3 must go too
# or qwindows.dll fails to link; Debian's source drops the wintab headers
# (tabletevent). Widgets and formats nothing here shows (graphics views,
# wizards, calendars and date editors, MDI, font and colour dialogs, PDF,
# Markdown, animated images, undo stacks) are left out: about a tenth less
# to compile, and smaller DLLs.
# The host Qt (its tools: moc, rcc, uic) as it names itself.
host_prefix=$(qtpaths6 --query QT_HOST_PREFIX)
host_cmake_dir=$(qtpaths6 --query QT_HOST_LIBS)/cmake
options=(-qt-host-path "$host_prefix" -xplatform win32-g++ -release -shared
  -nomake examples -nomake tests -no-pkg-config
  -no-opengl -no-dbus -no-icu
  -qt-zlib -qt-libpng -no-libjpeg -no-gif -qt-freetype -qt-harfbuzz -qt-pcre
  -qt-doubleconversion
  -no-feature-sql -no-feature-network -no-feature-xml -no-feature-concurrent
  -no-feature-printsupport -no-feature-zstd -no-feature-tabletevent
  -no-feature-direct2d -no-feature-vulkan -no-feature-directwrite3
  -no-feature-graphicsview -no-feature-wizard -no-feature-mdiarea
  -no-feature-calendarwidget -no-feature-datetimeedit -no-feature-dial -no-feature-lcdnumber
  -no-feature-splashscreen -no-feature-fontdialog -no-feature-colordialog
  -no-feature-fontcombobox -no-feature-keysequenceedit -no-feature-columnview
  -no-feature-datawidgetmapper -no-feature-toolbox -no-feature-commandlinkbutton
  -no-feature-errormessage -no-feature-undocommand -no-feature-pdf -no-feature-movie
  -no-feature-textmarkdownreader -no-feature-textmarkdownwriter)
key=$( { echo "${options[*]}"; cat "$toolchain"; echo "$host_version"; } | sha256sum | cut -c1-12)
cache_root=${TOLVANE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvane-pack}
prefix=$cache_root/qt-windows/$upstream-$key

if [ "${1:-}" = "--where" ]; then echo "$prefix"; exit 0; fi
if [ -f "$prefix/.complete" ]; then echo "$prefix"; exit 0; fi

work=$cache_root/qt-windows/work-$upstream-$key
mkdir -p "$work"
# The install's qt.toolchain.cmake records the path of the toolchain Qt was
# built with: keep a copy in the cache, where it outlives any checkout.
cached_toolchain=$cache_root/qt-windows/toolchain-$key.cmake
cp "$toolchain" "$cached_toolchain"
log() { echo "build-qt-windows: $*" >&2; }
if [ "${1:-}" = "--fetch" ]; then
  log "Qt $upstream for Windows is not cached yet: fetching its source"
else
  log "Qt $upstream for Windows is not cached yet: building it once (15-30 minutes on two cores)"
  log "into $prefix"
fi

# --- the source: Debian's qt6-base, exactly the host's version -------------
src=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
if [ -z "$src" ] || [ ! -f "$src/.unpacked" ]; then
  (cd "$work" && apt-get source --download-only "qt6-base=$host_version") >/dev/null || {
    log "apt-get source qt6-base=$host_version failed: are Debian's source packages (deb-src)"
    log "in apt's sources? ./dev test adds them"; exit 1; }
  rm -rf "$work"/qt6-base-*/
  (cd "$work" && dpkg-source --no-check -x qt6-base_*.dsc) >/dev/null
  src=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
  touch "$src/.unpacked"
fi

[ "${1:-}" = "--fetch" ] && exit 0

# --- configure (Debian keeps the host Qt's CMake files in a multiarch
# folder, hence QT_HOST_PATH_CMAKE_DIR) ---------------------------------------
build=$work/build
mkdir -p "$build"
if [ ! -f "$build/build.ninja" ]; then
  log "configuring"
  (cd "$build" && "$src/configure" -prefix "$prefix" "${options[@]}" \
    -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$cached_toolchain" \
    -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir") > "$work/configure.log" 2>&1 || {
      tail -n 40 "$work/configure.log" >&2; log "configure failed: $work/configure.log"; exit 1; }
fi

# --- build, with a progress line every 5 % ----------------------------------
log "compiling (log: $work/build.log)"
set +e
cmake --build "$build" --parallel "$(nproc)" 2>&1 | tee "$work/build.log" | awk -F'[][/]' '
  /^\[[0-9]+\/[0-9]+\]/ {
    pct = int(100 * $2 / $3)
    if (pct >= next_pct) { printf "build-qt-windows: %3d %% (%d/%d)\n", pct, $2, $3 > "/dev/stderr"; fflush("/dev/stderr"); next_pct = pct + 5 }
  }'
rc=${PIPESTATUS[0]}
set -e
if [ "$rc" -ne 0 ]; then
  grep -m 20 -B2 -A10 'FAILED' "$work/build.log" >&2 || tail -n 40 "$work/build.log" >&2
  log "build failed: $work/build.log"; exit 1
fi

rm -rf "$prefix"
cmake --install "$build" > "$work/install.log" 2>&1 || {
  tail -n 20 "$work/install.log" >&2; log "install failed"; exit 1; }
touch "$prefix/.complete"
# The build folder (0.9 GB) is no longer needed; the source tarball is kept.
rm -rf "$build" "$src"
log "done: $prefix"
echo "$prefix"
