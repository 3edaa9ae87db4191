#!/usr/bin/env bash
# Signs one Windows program in place with the operator's code-signing
# certificate: an Authenticode signature with SHA-256 digests, made by
# osslsigncode. scripts/package.sh runs it on landu.exe before it is packed,
# and makensis on the uninstaller (!uninstfinalize) and on the installer
# (!finalize).
#
#   bash scripts/sign.sh FILE ROLE [DESCRIPTION]
#
# ROLE (client, uninstaller or setup) names the signature: a copy of it
# (PEM, public) goes to $LANDU_SIGNATURES_OUT/ROLE.pem, from where a release
# publishes it. DESCRIPTION is the program name Windows shows for the
# signature (in the UAC prompt).
#
# The certificate comes from the environment (scripts/package.sh checks it
# before the build):
#   LANDU_SIGN_PKCS12 + LANDU_SIGN_PASSWORD_FILE  a PKCS#12 file and the file
#       holding its password, or
#   LANDU_SIGN_CERT + LANDU_SIGN_KEY  the certificate (with its chain) and
#       the private key, PEM; LANDU_SIGN_PASSWORD_FILE when the key is
#       encrypted.
#   LANDU_SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamp server, so
#       that the signature outlives the certificate; without it nothing is
#       contacted.
# The password goes to osslsigncode as its file's name (-readpass): it is
# never on a command line, in the environment or in any output.
#
# With LANDU_SIGNATURES (a published release's signatures folder) instead,
# ROLE.pem from there is attached as it is, without any key: that rebuilds a
# signed release byte for byte when its sources are the ones it was built
# from (scripts/check-release.sh compares the result).
set -euo pipefail
file=$1
role=$2
description=${3:-}

# Written beside the file (osslsigncode makes a new file) and moved over it
# only once complete.
work=$(mktemp -d "$file.signing.XXXXXX")
trap 'rm -rf "$work"' EXIT
signed=$work/signed

if [ -n "${LANDU_SIGNATURES:-}" ]; then
  # osslsigncode checks the signature against the file's digest and its
  # certificates against the system's authorities, and writes the file in any
  # case; whether it is the published one, the comparison of the results says.
  osslsigncode attach-signature -sigin "$LANDU_SIGNATURES/$role.pem" -in "$file" -out "$signed" \
    >/dev/null 2>&1 || true
  [ -s "$signed" ] || { echo "sign: $LANDU_SIGNATURES/$role.pem could not be attached to $file" >&2; exit 1; }
else
  args=(sign -h sha256)
  if [ -n "${LANDU_SIGN_PKCS12:-}" ]; then
    args+=(-pkcs12 "$LANDU_SIGN_PKCS12")
  else
    args+=(-certs "$LANDU_SIGN_CERT" -key "$LANDU_SIGN_KEY")
  fi
  if [ -n "${LANDU_SIGN_PASSWORD_FILE:-}" ]; then
    args+=(-readpass "$LANDU_SIGN_PASSWORD_FILE")
  fi
  if [ -n "$description" ]; then
    args+=(-n "$description")
  fi
  if [ -n "${LANDU_SIGN_TIMESTAMP_URL:-}" ]; then
    args+=(-ts "$LANDU_SIGN_TIMESTAMP_URL")
  fi
  if ! osslsigncode "${args[@]}" -in "$file" -out "$signed" >/dev/null; then
    echo "sign: $file could not be signed (osslsigncode's message above)" >&2
    exit 1
  fi
  if [ -n "${LANDU_SIGNATURES_OUT:-}" ]; then
    mkdir -p "$LANDU_SIGNATURES_OUT"
    osslsigncode extract-signature -pem -in "$signed" -out "$work/$role.pem" >/dev/null
    mv -f "$work/$role.pem" "$LANDU_SIGNATURES_OUT/$role.pem"
  fi
fi
chmod --reference="$file" "$signed"
mv -f "$signed" "$file"
