#!/bin/sh
# Stands in for the user's web browser under Wine: Wine's browser launcher
# (HKCU\Software\Wine\WineBrowser, value "Browsers") runs this script with
# the page address as its argument; the address is appended, one a line, to
# $LANDU_BROWSER_LOG, or to browser-capture.log in the Wine prefix.
log=${LANDU_BROWSER_LOG:-${WINEPREFIX:-$HOME/.wine}/browser-capture.log}
printf '%s\n' "$*" >>"$log"
