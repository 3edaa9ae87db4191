#!/usr/bin/env bash
# Checks that a published release was built from these sources: builds the
# package again (scripts/package.sh, into build/check) and compares it byte
# for byte with the published files.
#
#   bash scripts/check-release.sh path/to/release
#
# The release folder holds what scripts/package.sh wrote: SHA256SUMS and the
# files it names (landu-setup-<version>.exe, landu.exe,
# THIRD-PARTY-NOTICES.txt), release.txt (the commit, version, date and build
# values), for a branded release profile.ini (its service profile, the
# fallback password withheld) and, for a signed release, signatures/
# (client.pem, uninstaller.pem, setup.pem). A signed release is rebuilt with
# those signatures attached where they were made (landu.exe before it is
# packed, the uninstaller as makensis writes it, the installer last), so that
# the rebuilt files are the published ones exactly, signatures included, or
# they differ. No key is needed.
#
# Check out the commit release.txt names first, on Debian 12 with
# scripts/setup.sh's packages (the compilers and NSIS are part of what is
# compared). The version, the date, the profile and the cmake arguments come
# from release.txt; where the release withheld a secret value, give the
# operator's own LANDU_PROFILE (or LANDU_CMAKE_ARGS): its published form must
# be the release's, and the rebuilt bytes then vouch for the rest.
# Nothing else of the caller's environment reaches the build.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 RELEASE_FOLDER" >&2; exit 2; }
release=$(realpath -- "$1")
given_profile=${LANDU_PROFILE:+$(realpath -m -- "$LANDU_PROFILE")}
given_cmake_args=${LANDU_CMAKE_ARGS:-}
cd "$(dirname "$0")/.."
fail() { echo "check-release: $1" >&2; exit 1; }

[ -f "$release/SHA256SUMS" ] || fail "no SHA256SUMS in $release"
# The published files are the ones their checksums name.
(cd "$release" && sha256sum --quiet -c SHA256SUMS) ||
  fail "the files in $release do not match their SHA256SUMS"

# Everything the build takes from the environment is cleared; what the
# release was built with comes from its record.
env=(env -u LANDU_SIGN_PKCS12 -u LANDU_SIGN_CERT -u LANDU_SIGN_KEY -u LANDU_SIGN_PASSWORD_FILE
     -u LANDU_SIGN_TIMESTAMP_URL -u LANDU_SIGNATURES -u LANDU_VERSION -u SOURCE_DATE_EPOCH
     -u LANDU_PROFILE -u LANDU_CMAKE_ARGS -u LANDU_SOURCE_COMMIT -u LANDU_ALLOW_MODIFIED)
record() { sed -n "s/^$1 //p" "$release/release.txt" | head -n 1; }
if [ -f "$release/release.txt" ]; then
  commit=$(record commit)
  here=$(git rev-parse --verify -q HEAD 2>/dev/null || echo unknown)
  case "$commit" in
    *" modified")
      # Not the sources of any commit: only the same tree can rebuild it.
      [ "${LANDU_ALLOW_MODIFIED:-}" = 1 ] ||
        fail "the release was built from commit ${commit% modified} with uncommitted changes (marked modified): no commit holds its sources; LANDU_ALLOW_MODIFIED=1 checks it against this tree as it is"
      env+=(LANDU_ALLOW_MODIFIED=1)
      commit=${commit% modified} ;;
  esac
  if [ "$commit" != unknown ] && [ "$commit" != "$here" ]; then
    fail "the release was built from commit $commit; this checkout is $here: check out $commit first"
  fi
  version=$(record version)
  [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "release.txt names no version"
  env+=("LANDU_VERSION=$version")
  date=$(record date)
  [[ $date =~ ^[0-9]+$ ]] || fail "release.txt names no date"
  env+=("SOURCE_DATE_EPOCH=$date")
  case "$(record profile)" in
    none) [ -z "$given_profile" ] || fail "the release was built without a profile; LANDU_PROFILE is not wanted" ;;
    profile.ini)
      [ -f "$release/profile.ini" ] || fail "release.txt names a profile, but $release/profile.ini is missing"
      if grep -q '^; .* withheld$' "$release/profile.ini"; then
        # A value the release does not publish: the operator's own file.
        [ -n "$given_profile" ] ||
          fail "the release's profile withholds $(sed -n 's/^; \(.*\) withheld$/\1/p' "$release/profile.ini" | paste -sd, -): give the operator's profile file as LANDU_PROFILE"
        env+=("LANDU_PROFILE=$given_profile")
      else
        env+=("LANDU_PROFILE=${given_profile:-$release/profile.ini}")
      fi ;;
    *) fail "release.txt: unexpected profile line" ;;
  esac
  cmake_args=$(record cmake-args)
  case "$cmake_args" in
    none) ;;
    withheld*)
      [ -n "$given_cmake_args" ] ||
        fail "the release's cmake arguments are withheld ($cmake_args): give them as LANDU_CMAKE_ARGS"
      env+=("LANDU_CMAKE_ARGS=$given_cmake_args") ;;
    *) env+=("LANDU_CMAKE_ARGS=$cmake_args") ;;
  esac
else
  # A release from before release.txt: built from this commit's defaults.
  echo "check-release: no release.txt in $release: rebuilding with this checkout's defaults"
  [ -z "$given_profile" ] || env+=("LANDU_PROFILE=$given_profile")
  [ -z "$given_cmake_args" ] || env+=("LANDU_CMAKE_ARGS=$given_cmake_args")
fi

check=$PWD/build/check
rm -rf "$check"
env+=("LANDU_PACKAGE_DIR=$check")
if [ -d "$release/signatures" ]; then
  env+=("LANDU_SIGNATURES=$release/signatures")
fi
"${env[@]}" bash scripts/package.sh

# File by file, by the published SHA256SUMS and the rebuilt one: each file
# the same, different, or on one side only.
status=0
declare -A published rebuilt
while read -r sum name; do published[$name]=$sum; done < "$release/SHA256SUMS"
while read -r sum name; do rebuilt[$name]=$sum; done < "$check/SHA256SUMS"
for name in $(printf '%s\n' "${!published[@]}" "${!rebuilt[@]}" | sort -u); do
  if [ -z "${rebuilt[$name]:-}" ]; then
    echo "check-release: $name: published, but the rebuild makes no such file" >&2
    status=1
  elif [ -z "${published[$name]:-}" ]; then
    echo "check-release: $name: the rebuild makes it, but the release does not publish it" >&2
    status=1
  elif cmp -s "$release/$name" "$check/$name"; then
    echo "check-release: $name: the same bytes"
  else
    echo "check-release: $name: DIFFERS from the rebuilt $check/$name" >&2
    status=1
  fi
done
# The profile the rebuild used, in its published form, is the release's
# (for a withheld value, this is what ties the operator's file to it).
if [ -f "$release/profile.ini" ] && ! cmp -s "$release/profile.ini" "$check/profile.ini"; then
  echo "check-release: profile.ini: DIFFERS from the rebuilt $check/profile.ini (another profile)" >&2
  status=1
fi
if [ $status -eq 0 ]; then
  echo "check-release: $release was built from these sources"
fi
exit $status
