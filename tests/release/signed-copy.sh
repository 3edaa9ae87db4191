#!/usr/bin/env bash
# Copies a program to DEST and signs the copy with a throw-away certificate
# (made and deleted here), as an operator's certificate would sign it; checks
# the signature and prints DEST. scripts/test.sh runs the end-to-end tests on
# such a copy of the Release landu.exe.
#
#   bash tests/release/signed-copy.sh build/release/win32/landu.exe build/windows/signed/landu.exe
set -euo pipefail
source=$1
dest=$2
repo=$(cd "$(dirname "$0")/../.." && pwd)
certificate=$(mktemp -d /tmp/landu-test-certificate.XXXXXX)
trap 'rm -rf "$certificate"' EXIT
bash "$repo/tests/release/make-test-certificate.sh" "$certificate"
mkdir -p "$(dirname "$dest")"
cp "$source" "$dest"
LANDU_SIGN_PKCS12=$certificate/signer.p12 LANDU_SIGN_PASSWORD_FILE=$certificate/password \
  bash "$repo/scripts/sign.sh" "$dest" client "signed-copy test"
osslsigncode verify -CAfile "$certificate/ca.pem" -in "$dest" >/dev/null ||
  { echo "signed-copy: the signature of $dest does not verify" >&2; exit 1; }
echo "$dest"
