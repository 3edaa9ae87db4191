#!/usr/bin/env bash
# Creates the project's 32-bit Wine prefix once; later calls return at once.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine-prefix: creating $WINEPREFIX"
  LC_ALL=$LANDU_LC_ALL wineboot -i >/dev/null 2>&1
  LC_ALL=$LANDU_LC_ALL wineserver -w
fi
