#!/usr/bin/env bash
# Builds the installer: the Release landu.exe in build/release (a tree of its
# own, without the tests or the test doubles), then
# build/package/landu-setup-<version>.exe with makensis (installer/landu.nsi).
#
#   LANDU_PROFILE=path/to/profile.ini  an operator's service profile: checked
#       now (installer/check_profile.py; any fault fails the build) and written to
#       HKLM\SOFTWARE\LOXA at install. Without it the installer writes no
#       setting and the build's defaults apply.
#   LANDU_CMAKE_ARGS  extra cmake arguments for the Release tree (e.g. the
#       build defaults: -DLANDU_AUTH_HOST=auth.example.com), for this build
#       only: the next one starts from the defaults again.
#   LANDU_PACKAGE_DIR  where the installer goes (default build/package).
#   LANDU_VERSION  the version stamped on the installer (default: the
#       project's; the tests make an "older" one to upgrade from).
set -euo pipefail
# Paths given relative to where this was started from.
profile=${LANDU_PROFILE:+$(realpath -m -- "$LANDU_PROFILE")}
package_dir=$(realpath -m -- "${LANDU_PACKAGE_DIR:-$(dirname "$0")/../build/package}")
cd "$(dirname "$0")/.."

command -v makensis >/dev/null || { echo "package: makensis missing (scripts/setup.sh installs nsis)" >&2; exit 1; }

out=$package_dir
mkdir -p "$out"
nsis_defines=()
rm -f "$out/profile.nsh"
if [ -n "$profile" ]; then
  # Checked before the long build, so a mistake shows at once.
  python3 installer/check_profile.py "$profile" "$out/profile.nsh" ||
    { echo "package: the profile $profile is not usable; no installer built" >&2; exit 1; }
  nsis_defines+=("-DLANDU_PROFILE_NSH=$out/profile.nsh")
fi

# A fresh configuration every time (--fresh drops the cache): a -D value of an
# earlier LANDU_CMAKE_ARGS (one operator's host names or fallback account)
# must never reach the next installer. The compiled objects stay, so only
# what the new values change is built again.
# shellcheck disable=SC2086
cmake --fresh -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DLANDU_TESTS=OFF --no-warn-unused-cli \
  ${LANDU_CMAKE_ARGS:-} >/dev/null
version=${LANDU_VERSION:-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)}
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "package: unexpected project version '$version'" >&2; exit 1; }
setup=$out/landu-setup-$version.exe

# The installer's version is what Add/Remove Programs shows; the client's
# own version resource and manifest must say the same.
project=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
resource=$(sed -n 's/^ *FILEVERSION *\([0-9]*\),\([0-9]*\),\([0-9]*\),0 *$/\1.\2.\3/p' win32/app/landu.rc)
manifest=$(sed -n 's/.*name="Landu.Client" version="\([0-9.]*\)\.0".*/\1/p' win32/app/landu.manifest)
if [ "$resource" != "$project" ] || [ "$manifest" != "$project" ]; then
  echo "package: version $project (CMakeLists.txt) but landu.rc says '$resource' and landu.manifest '$manifest'" >&2
  exit 1
fi
cmake --build build/release --target landu

makensis -INPUTCHARSET UTF8 -V2 \
  "-DLANDU_VERSION=$version" \
  "-DLANDU_EXE=$PWD/build/release/win32/landu.exe" \
  "-DLANDU_ICON=$PWD/win32/app/res/landu.ico" \
  "-DLANDU_OUTFILE=$setup" \
  "${nsis_defines[@]}" \
  installer/landu.nsi
echo "package: $setup ($(stat -c %s "$setup") bytes; landu.exe $(stat -c %s build/release/win32/landu.exe) bytes)"
