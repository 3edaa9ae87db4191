#!/usr/bin/env bash
# Creates the project's 32-bit Wine prefix once; later calls return at once.
#   --ras-simulator DLL  also installs DLL (the scripted Remote Access Service,
#                        tools/windows/rasapi32, never shipped) as the prefix's
#                        own rasapi32.dll in its system directory, where the
#                        client loads rasapi32 from; run programs with
#                        rasapi32=n in WINEDLLOVERRIDES to have it taken in
#                        place of Wine's stub.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine-prefix: creating $WINEPREFIX"
  LC_ALL=$LANDU_LC_ALL wineboot -i >/dev/null 2>&1
  LC_ALL=$LANDU_LC_ALL wineserver -w
fi
if [ "${1:-}" = --ras-simulator ]; then
  dll=${2:?--ras-simulator needs the DLL}
  [ -f "$dll" ] || { echo "wine-prefix: $dll not built (target landu_rassim)" >&2; exit 1; }
  system=$WINEPREFIX/drive_c/windows/system32
  if ! cmp -s "$dll" "$system/rasapi32.dll"; then
    # A copy then a rename: a program loading it meanwhile sees one whole file.
    copy=$(mktemp "$system/.rasapi32.XXXXXX")
    cp "$dll" "$copy"
    chmod 644 "$copy"
    mv -f "$copy" "$system/rasapi32.dll"
  fi
fi
