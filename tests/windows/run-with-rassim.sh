#!/usr/bin/env bash
# Runs a Windows test program under Wine with the scripted Remote Access
# Service: the rasapi32.dll copied beside the program is loaded in place of
# Wine's stub ("n,b": Wine's own where the copy is missing).
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../tools/wine-env.sh
. "$here/../../tools/wine-env.sh"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;rasapi32=n,b"
exec "$here/../../tools/wine-run.sh" "$@"
