#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's prefix, with the
# Simplified Chinese code page. Used as CMake's cross-compiling emulator.
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine-env.sh
. "$here/wine-env.sh"
LC_ALL=$LANDU_LC_ALL exec wine "$@"
