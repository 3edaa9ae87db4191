#!/usr/bin/env bash
# Builds the installer: the Release landu.exe in build/release (a tree of its
# own, without the tests or the test doubles), then, in build/package,
# landu.exe (the copy that is packed), landu-setup-<version>.exe (makensis,
# installer/landu.nsi) and SHA256SUMS for both.
#
# The same commit gives the same bytes wherever and whenever it is built
# (cmake/Reproducible.cmake): the PE time stamps and the packed file's time
# are the commit's date (SOURCE_DATE_EPOCH, which may also be given).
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
#   LANDU_SIGN_PKCS12 + LANDU_SIGN_PASSWORD_FILE, or LANDU_SIGN_CERT +
#       LANDU_SIGN_KEY (PEM, with LANDU_SIGN_PASSWORD_FILE for an encrypted
#       key), and optionally LANDU_SIGN_TIMESTAMP_URL: the operator's
#       code-signing certificate; landu.exe, the uninstaller and the installer
#       are signed (scripts/sign.sh), and the signatures (public) are written
#       to signatures/ beside them, to be published with the release.
#       Without them nothing is signed.
#   LANDU_SIGNATURES  a signed release's signatures folder: attached in
#       place of signing, to rebuild that release (scripts/check-release.sh).
set -euo pipefail
# Paths given relative to where this was started from.
profile=${LANDU_PROFILE:+$(realpath -m -- "$LANDU_PROFILE")}
package_dir=$(realpath -m -- "${LANDU_PACKAGE_DIR:-$(dirname "$0")/../build/package}")
for name in LANDU_SIGN_PKCS12 LANDU_SIGN_PASSWORD_FILE LANDU_SIGN_CERT LANDU_SIGN_KEY LANDU_SIGNATURES; do
  if [ -n "${!name:-}" ]; then
    export "$name=$(realpath -m -- "${!name}")"
  fi
done
cd "$(dirname "$0")/.."

command -v makensis >/dev/null || { echo "package: makensis missing (scripts/setup.sh installs nsis)" >&2; exit 1; }
repo=$PWD

# The commit's date stands for the build's time: ld writes it as the PE
# header's time stamp, and the packed landu.exe carries it as its file time.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$repo" log -1 --format=%ct 2>/dev/null) ||
    { echo "package: no git history here: set SOURCE_DATE_EPOCH to the release commit's date" >&2; exit 1; }
fi
[[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || { echo "package: SOURCE_DATE_EPOCH '$SOURCE_DATE_EPOCH' is not a number of seconds" >&2; exit 1; }
export SOURCE_DATE_EPOCH

# The operator's certificate, checked before the long build. The key stays
# where the operator keeps it: osslsigncode reads it there, nothing copies it.
signing=
unusable() { echo "package: $1; no installer built" >&2; exit 1; }
if [ -n "${LANDU_SIGN_PKCS12:-}${LANDU_SIGN_CERT:-}${LANDU_SIGN_KEY:-}${LANDU_SIGNATURES:-}" ]; then
  command -v osslsigncode >/dev/null || unusable "osslsigncode missing (scripts/setup.sh installs it)"
fi
if [ -n "${LANDU_SIGNATURES:-}" ]; then
  [ -z "${LANDU_SIGN_PKCS12:-}${LANDU_SIGN_CERT:-}${LANDU_SIGN_KEY:-}" ] ||
    unusable "LANDU_SIGNATURES attaches a release's signatures: give no certificate with it"
  for role in client uninstaller setup; do
    [ -f "$LANDU_SIGNATURES/$role.pem" ] || unusable "LANDU_SIGNATURES: no $role.pem in $LANDU_SIGNATURES"
  done
  signing=1
  echo "package: attaching the signatures in $LANDU_SIGNATURES"
elif [ -n "${LANDU_SIGN_PKCS12:-}${LANDU_SIGN_CERT:-}${LANDU_SIGN_KEY:-}" ]; then
  if [ -n "${LANDU_SIGN_PKCS12:-}" ]; then
    [ -z "${LANDU_SIGN_CERT:-}${LANDU_SIGN_KEY:-}" ] ||
      unusable "give either LANDU_SIGN_PKCS12 or LANDU_SIGN_CERT and LANDU_SIGN_KEY, not both"
    [ -n "${LANDU_SIGN_PASSWORD_FILE:-}" ] || unusable "LANDU_SIGN_PKCS12 needs LANDU_SIGN_PASSWORD_FILE"
    secrets=(LANDU_SIGN_PKCS12 LANDU_SIGN_PASSWORD_FILE)
  else
    [ -n "${LANDU_SIGN_CERT:-}" ] && [ -n "${LANDU_SIGN_KEY:-}" ] ||
      unusable "LANDU_SIGN_CERT and LANDU_SIGN_KEY go together"
    secrets=(LANDU_SIGN_CERT LANDU_SIGN_KEY ${LANDU_SIGN_PASSWORD_FILE:+LANDU_SIGN_PASSWORD_FILE})
  fi
  for name in "${secrets[@]}"; do
    path=${!name}
    [ -f "$path" ] && [ -r "$path" ] || unusable "$name: no readable file $path"
    # Never in the repository, where a build could pack it or a commit take it.
    case "$path" in
      "$repo"/*) unusable "$name: keep the signing files outside the repository ($repo)" ;;
    esac
  done
  signing=1
  echo "package: signing with ${LANDU_SIGN_PKCS12:-$LANDU_SIGN_CERT}${LANDU_SIGN_TIMESTAMP_URL:+, time-stamped by $LANDU_SIGN_TIMESTAMP_URL}"
else
  echo "package: unsigned (no certificate: LANDU_SIGN_PKCS12 or LANDU_SIGN_CERT with LANDU_SIGN_KEY)"
fi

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

# ld takes the time stamp from SOURCE_DATE_EPOCH, which ninja does not
# track: linked again every time, so that a commit that compiles nothing new
# still gets its own date.
rm -f build/release/win32/landu.exe
cmake --build build/release --target landu

# The copy that is packed (and shipped on its own), signed before it is
# packed; its file time is what the installer stores and gives it.
client=$out/landu.exe
signatures=$out/signatures
rm -rf "$client" "$setup" "$out/SHA256SUMS" "$signatures"
# A build that fails from here leaves nothing that could be shipped by
# mistake (an unsigned landu.exe after a failed signing, say).
finished=
trap '[ -n "$finished" ] || rm -rf "$client" "$setup" "$out/SHA256SUMS" "$signatures"' EXIT
cp build/release/win32/landu.exe "$client"
names=build/release/installer/product.nsh
description() { sed -n "s/^!define $1 \"\(.*\)\"\$/\1/p" "$names"; }
if [ -n "$signing" ]; then
  export LANDU_SIGNATURES_OUT=$signatures
  nsis_defines+=("-DLANDU_SIGN_SCRIPT=$repo/scripts/sign.sh")
  bash scripts/sign.sh "$client" client "$(description CLIENT_DESCRIPTION)"
fi
touch -d "@$SOURCE_DATE_EPOCH" "$client"

makensis -INPUTCHARSET UTF8 -V2 \
  "-DLANDU_VERSION=$version" \
  "-DLANDU_EXE=$client" \
  "-DLANDU_ICON=$PWD/win32/app/res/landu.ico" \
  "-DLANDU_OUTFILE=$setup" \
  "-DLANDU_PRODUCT_NSH=$PWD/$names" \
  "${nsis_defines[@]}" \
  installer/landu.nsi

# What anyone who rebuilds this commit compares with (README, "Building the
# installer").
(cd "$out" && sha256sum "$(basename "$setup")" landu.exe > SHA256SUMS)
echo "package: $setup ($(stat -c %s "$setup") bytes; landu.exe $(stat -c %s "$client") bytes)"
echo "package: $out/SHA256SUMS"
sed 's/^/  /' "$out/SHA256SUMS"
if [ -n "${LANDU_SIGNATURES_OUT:-}" ] && [ -z "${LANDU_SIGNATURES:-}" ]; then
  echo "package: the signatures, to publish with the release (scripts/check-release.sh): $signatures"
fi
finished=1
