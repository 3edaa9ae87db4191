#!/usr/bin/env bash
# Builds the installer: the Release landu.exe in build/release (a tree of its
# own, without the tests or the test doubles), then, in build/package,
# landu.exe (the copy that is packed, and published on its own),
# landu-setup-<version>.exe (makensis, installer/landu.nsi),
# THIRD-PARTY-NOTICES.txt (the licences of what landu.exe links,
# installer/notices.py), SHA256SUMS for those three, and release.txt: the
# commit, the version, the date and the values the release was built with,
# which scripts/check-release.sh reads to build it again.
#
# The same commit gives the same bytes wherever and whenever it is built
# (cmake/Reproducible.cmake): the PE time stamps and the packed file's time
# are the commit's date (SOURCE_DATE_EPOCH, which may also be given).
#
# A release is built from a commit: with uncommitted changes (or files git
# does not ignore) in the tree the script stops, naming them, unless
# LANDU_ALLOW_MODIFIED=1, which builds it marked "modified" in release.txt.
#
#   LANDU_PROFILE=path/to/profile.ini  an operator's service profile: checked
#       now (installer/check_profile.py; any fault fails the build), built
#       into landu.exe as its defaults (so that landu.exe on its own serves
#       the operator's service) and written to HKLM\SOFTWARE\LOXA at
#       install. Its published form (profile.ini, the fallback password
#       withheld) goes beside the installer. Without it the installer writes
#       no setting and the build's defaults apply.
#   LANDU_CMAKE_ARGS  extra cmake arguments for the Release tree (e.g. the
#       build defaults: -DLANDU_AUTH_HOST=auth.example.com; checked as the
#       profile's values are), for this build only: the next one starts from
#       the defaults again. A value of the profile wins over one given here.
#   LANDU_PACKAGE_DIR  where the installer goes (default build/package).
#   LANDU_VERSION  the version stamped on the installer (default: the
#       project's; the tests make an "older" one to upgrade from).
#   LANDU_SOURCE_COMMIT  the commit, where the sources have no git history
#       (as SOURCE_DATE_EPOCH); otherwise release.txt says "unknown".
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
cmake_profile=()
# The profile's values in the clear (the fallback account among them) live
# only in this private folder, never beside what is published.
work=$(mktemp -d)
outputs=()
finished=
cleanup() {
  rm -rf "$work"
  # A build that fails once it has begun to write leaves nothing that could
  # be shipped by mistake (an unsigned landu.exe after a failed signing, say).
  [ -n "$finished" ] || rm -rf "${outputs[@]}"
}
trap cleanup EXIT
rm -f "$out/profile.nsh" "$out/profile.ini"
if [ -n "$profile" ]; then
  # Checked before the long build, so a mistake shows at once.
  python3 installer/check_profile.py "$profile" "$work/profile.nsh" "$work/profile.cmake" \
      "$work/profile.ini" ||
    { echo "package: the profile $profile is not usable; no installer built" >&2; exit 1; }
  nsis_defines+=("-DLANDU_PROFILE_NSH=$work/profile.nsh")
  cmake_profile=(-C "$work/profile.cmake")
fi

# Which commit this is, and whether the tree is that commit.
modified=
if commit=$(git -C "$repo" rev-parse --verify -q HEAD 2>/dev/null) && [ -n "$commit" ]; then
  changes=$(git -C "$repo" status --porcelain --untracked-files=normal)
  if [ -n "$changes" ]; then
    if [ "${LANDU_ALLOW_MODIFIED:-}" != 1 ]; then
      {
        echo "package: the tree differs from commit $commit; a release is built from a commit:"
        printf '%s\n' "$changes" | head -n 20 | sed 's/^/  /'
        echo "package: commit (or remove) the changes, or set LANDU_ALLOW_MODIFIED=1 to build a release marked modified; no installer built"
      } >&2
      exit 1
    fi
    modified=1
    echo "package: the tree differs from commit $commit (LANDU_ALLOW_MODIFIED=1): the release is marked modified"
  fi
else
  commit=${LANDU_SOURCE_COMMIT:-unknown}
fi

# A fresh configuration every time (--fresh drops the cache): a -D value of an
# earlier LANDU_CMAKE_ARGS (one operator's host names or fallback account)
# must never reach the next installer. The compiled objects stay, so only
# what the new values change is built again. The profile's values come last
# (-C, cache entries forced), so they win over LANDU_CMAKE_ARGS. Every value
# is checked at the configure (cmake/Profile.cmake), which fails naming a
# value the client cannot use.
# shellcheck disable=SC2086
cmake --fresh -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DLANDU_TESTS=OFF --no-warn-unused-cli \
  ${LANDU_CMAKE_ARGS:-} "${cmake_profile[@]}" >/dev/null ||
  { echo "package: the Release tree could not be configured (CMake's message above); no installer built" >&2; exit 1; }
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
notices=$out/THIRD-PARTY-NOTICES.txt
outputs=("$client" "$setup" "$out/SHA256SUMS" "$signatures" "$notices" "$out/profile.ini" "$out/release.txt")
rm -rf "${outputs[@]}"
cp build/release/win32/landu.exe "$client"
# The licences of what the linker put into landu.exe (its link map), so that
# a library added later brings its notice or fails the build.
python3 installer/notices.py build/release/win32/landu.exe.map "$notices"
touch -d "@$SOURCE_DATE_EPOCH" "$notices"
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
  "-DLANDU_NOTICES=$notices" \
  "${nsis_defines[@]}" \
  installer/landu.nsi

# What anyone who rebuilds this commit compares with (README, "Building the
# installer").
(cd "$out" && sha256sum "$(basename "$setup")" landu.exe THIRD-PARTY-NOTICES.txt > SHA256SUMS)
if [ -n "$profile" ]; then
  cp "$work/profile.ini" "$out/profile.ini"
fi
# What the release was built from and with: the commit and every input that
# changes the bytes. Arguments that set the fallback password are withheld.
case "${LANDU_CMAKE_ARGS:-}" in
  *LANDU_FALLBACK_PASSWORD*) cmake_args="withheld (they set LANDU_FALLBACK_PASSWORD)" ;;
  *) cmake_args=$(printf '%s' "${LANDU_CMAKE_ARGS:-}" | tr '\n' ' ') ;;
esac
[ -n "${cmake_args// /}" ] || cmake_args=none
{
  echo "commit $commit${modified:+ modified}"
  echo "version $version"
  echo "date $SOURCE_DATE_EPOCH"
  if [ -n "$profile" ]; then echo "profile profile.ini"; else echo "profile none"; fi
  echo "cmake-args $cmake_args"
} > "$out/release.txt"
echo "package: $setup ($(stat -c %s "$setup") bytes; landu.exe $(stat -c %s "$client") bytes)"
echo "package: $out/SHA256SUMS (commit $commit${modified:+, modified})"
sed 's/^/  /' "$out/SHA256SUMS"
if [ -n "${LANDU_SIGNATURES_OUT:-}" ] && [ -z "${LANDU_SIGNATURES:-}" ]; then
  echo "package: the signatures, to publish with the release (scripts/check-release.sh): $signatures"
fi
finished=1
