#!/bin/sh
# Runs Windows programs under Wine: the one place that says how. The Windows
# builds use it as their emulator (cmake/windows/Windows.cmake), so CTest and
# the build run every test program through it; the installer test runs the
# installed program through it too.
#
#   wine.sh --dir DIR [--dll-dir FOLDER]... [--display D] PROGRAM [ARGS...]
#       runs PROGRAM (a path, or a program of Wine's own such as cmd or reg)
#   wine.sh --dir DIR --prefix     makes the prefix if it is missing, and
#                                  waits until Wine has saved it
#   wine.sh --dir DIR --start [NAME=VALUE]...
#       begins a session: ends a server left behind, makes the prefix, keeps
#       a server up between programs (each would otherwise pay the start of
#       Wine's services) for at most two idle minutes, and sets each NAME in
#       the Windows user's environment (Wine hands no QT_* variable over)
#   wine.sh --dir DIR --wait       waits until the prefix's programs have ended
#   wine.sh --dir DIR --stop       ends the prefix's server and its programs
#   wine.sh --version              Wine's version (exit 1: no Wine)
#
# DIR holds the prefix (DIR/prefix) and the home folder that Wine links the
# profile's Desktop and Documents to (DIR/home), so nothing lands in the real
# home. FOLDERs are Linux folders searched for DLLs (WINEPATH). Programs get
# no window system unless --display names an X display.
set -eu

find_tool() {
  for candidate in "$@"; do
    if command -v "$candidate" >/dev/null 2>&1; then
      command -v "$candidate"
      return 0
    fi
  done
  echo "wine.sh: Wine is not installed (Debian: wine64)" >&2
  exit 1
}
# Debian's wine64 keeps its loader out of PATH (the "wine" package adds a
# wrapper); the loader itself is all that is needed.
wine=$(find_tool wine64 /usr/lib/wine/wine64 /usr/lib64/wine/wine64 wine)
server=$(find_tool wineserver64 wineserver /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver)

dir="" display="" dll_path=""
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) dir=$2; shift 2 ;;
    --display) display=$2; shift 2 ;;
    --dll-dir) dll_path="${dll_path:+$dll_path;}Z:$(printf '%s' "$2" | tr / '\\')"; shift 2 ;;
    --version) exec "$wine" --version ;;
    *) break ;;
  esac
done
if [ -z "$dir" ] || [ $# -eq 0 ]; then
  sed -n 's/^#   \(wine.sh.*\)/usage: \1/p' "$0" >&2
  exit 64
fi

mkdir -p "$dir/home/Desktop"
export WINEPREFIX="$dir/prefix" HOME="$dir/home"
export WINEDEBUG=-all
# No Mono or Gecko to install (mscoree, mshtml), and no menu entries or file
# associations written into the Linux desktop (winemenubuilder).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ -n "$dll_path" ]; then export WINEPATH="$dll_path"; fi
if [ -n "$display" ]; then
  export DISPLAY="$display"
else
  unset DISPLAY WAYLAND_DISPLAY
fi

# The server and Wine's services outlive the commands that start them: they
# must hold no pipe of the caller's (CTest would wait for it), so their
# output goes nowhere.
make_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" cmd /c exit >/dev/null 2>&1 || true
    "$server" -w
    [ -f "$WINEPREFIX/system.reg" ] || { echo "wine.sh: no prefix made in $WINEPREFIX" >&2; exit 1; }
  fi
}

case "$1" in
  --prefix)
    make_prefix
    ;;
  --start)
    shift
    "$server" -k 2>/dev/null || true
    "$server" -w 2>/dev/null || true
    make_prefix
    "$server" -p120 >/dev/null 2>&1
    # Wine's services start with the session's first program, here, rather
    # than with the first test.
    "$wine" cmd /c exit >/dev/null 2>&1
    for pair in "$@"; do
      "$wine" reg add 'HKCU\Environment' /v "${pair%%=*}" /t REG_SZ /d "${pair#*=}" /f \
        >/dev/null 2>&1 || { echo "wine.sh: cannot set $pair in $WINEPREFIX" >&2; exit 1; }
    done
    ;;
  --wait)
    "$server" -w
    ;;
  --stop)
    "$server" -k 2>/dev/null || true
    "$server" -w 2>/dev/null || true
    ;;
  *)
    exec "$wine" "$@"
    ;;
esac
