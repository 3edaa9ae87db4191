#!/usr/bin/env bash
# Checks that a published release was built from these sources: builds the
# package again (scripts/package.sh, into build/check) and compares it byte
# for byte with the published files.
#
#   bash scripts/check-release.sh path/to/release
#
# The release folder holds what scripts/package.sh wrote: SHA256SUMS and the
# files it names (landu-setup-<version>.exe, landu.exe) and, for a signed
# release, signatures/ (client.pem, uninstaller.pem, setup.pem). A signed
# release is rebuilt with those signatures attached where they were made
# (landu.exe before it is packed, the uninstaller as makensis writes it, the
# installer last), so that the rebuilt files are the published ones exactly,
# signatures included, or they differ. No key is needed.
#
# Check out the release's tag first, on Debian 12 with scripts/setup.sh's
# packages (the compilers and NSIS are part of what is compared). A release
# made with an operator's LANDU_PROFILE or LANDU_CMAKE_ARGS is checked with
# the same ones.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 RELEASE_FOLDER" >&2; exit 2; }
release=$(realpath -- "$1")
cd "$(dirname "$0")/.."

[ -f "$release/SHA256SUMS" ] || { echo "check-release: no SHA256SUMS in $release" >&2; exit 1; }
# The published files are the ones their checksums name.
(cd "$release" && sha256sum --quiet -c SHA256SUMS) ||
  { echo "check-release: the files in $release do not match their SHA256SUMS" >&2; exit 1; }

check=$PWD/build/check
rm -rf "$check"
env=(env -u LANDU_SIGN_PKCS12 -u LANDU_SIGN_CERT -u LANDU_SIGN_KEY -u LANDU_SIGN_PASSWORD_FILE
     -u LANDU_SIGN_TIMESTAMP_URL -u LANDU_SIGNATURES -u LANDU_VERSION "LANDU_PACKAGE_DIR=$check")
if [ -d "$release/signatures" ]; then
  env+=("LANDU_SIGNATURES=$release/signatures")
fi
"${env[@]}" bash scripts/package.sh

status=0
while read -r _ name; do
  if cmp -s "$release/$name" "$check/$name"; then
    echo "check-release: $name: the same bytes"
  else
    echo "check-release: $name: DIFFERS from the rebuilt $check/$name" >&2
    status=1
  fi
done < "$release/SHA256SUMS"
cmp -s "$release/SHA256SUMS" "$check/SHA256SUMS" || {
  echo "check-release: SHA256SUMS names other files than the rebuilt one ($check/SHA256SUMS)" >&2
  status=1
}
if [ $status -eq 0 ]; then
  echo "check-release: $release was built from these sources"
fi
exit $status
