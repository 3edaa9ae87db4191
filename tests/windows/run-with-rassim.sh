#!/usr/bin/env bash
# Runs a Windows test program under Wine with the scripted Remote Access
# Service: installs the given rasapi32.dll as the prefix's own (its system
# directory, where the client loads rasapi32 from) and has Wine load it in
# place of its stub ("n": the installed copy, never Wine's builtin).
# Usage: run-with-rassim.sh RASAPI32_DLL PROGRAM [ARGS...]
here=$(cd "$(dirname "$0")" && pwd)
dll=$1
shift
# shellcheck source=../../tools/wine-env.sh
. "$here/../../tools/wine-env.sh"
bash "$here/../../tools/wine-prefix.sh" --ras-simulator "$dll" >&2 || exit 1
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;rasapi32=n"
exec "$here/../../tools/wine-run.sh" "$@"
