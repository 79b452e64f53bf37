#!/bin/sh
# Set-up and clean-up of the Wine prefix in which the window's QtTest suites,
# cross-built for Windows, run (label "windows").
#
#   app_wine.sh start WINE_RUN WINESERVER   make the prefix if needed, set the
#                                            variables Qt reads, keep a Wine
#                                            server up for the run
#   app_wine.sh stop  WINE_RUN WINESERVER   end that server
#
# WINE_RUN is the cross build's runner (app-wine-run.sh), which names the
# prefix and a home folder of its own. Wine hands no QT_* variable to a
# Windows program, so they go into the prefix's registry instead: the
# offscreen platform, the folder it takes its fonts from, and Qt's plugins.
set -eu
mode=$1 run=$2 server=$3
prefix=$(sed -n "s/^export WINEPREFIX='\([^']*\)'.*/\1/p" "$run")
qt_bin=$(sed -n "s/^export WINEPATH='Z:\([^;']*\).*/\1/p" "$run" | tr '\\' /)
export WINEPREFIX="$prefix"

case "$mode" in
  start)
    "$server" -k 2>/dev/null || true
    "$server" -w 2>/dev/null || true
    # Wine links the profile's Desktop and Documents to the home folder's:
    # a home of the prefix's own keeps the tests' archives out of the real one.
    mkdir -p "$prefix-home/Desktop"
    if [ ! -f "$prefix/system.reg" ]; then
      "$run" cmd /c exit >/dev/null 2>&1
      "$server" -w
    fi
    # Bounded: a run cut short leaves no server behind for long.
    "$server" -p120 >/dev/null 2>&1
    fonts=$(fc-match -f '%{file}' 'DejaVu Sans')
    for pair in "QT_QPA_PLATFORM=offscreen" \
                "QT_QPA_FONTDIR=Z:$(dirname "$fonts")" \
                "QT_PLUGIN_PATH=Z:$(dirname "$qt_bin")/plugins"; do
      "$run" reg add 'HKCU\Environment' /v "${pair%%=*}" /t REG_SZ /d "${pair#*=}" /f >/dev/null 2>&1
    done
    ;;
  stop)
    "$server" -k 2>/dev/null || true
    ;;
  *)
    echo "usage: app_wine.sh start|stop WINE_RUN WINESERVER" >&2
    exit 64
    ;;
esac
