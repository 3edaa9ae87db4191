#!/usr/bin/env bash
# Makes a throw-away code-signing certificate for the tests, in DIR (a
# folder outside the repository):
#   DIR/ca.pem        a certificate authority of its own, the one to verify with
#   DIR/signer.p12    the code-signing certificate, its key and the authority,
#                     PKCS#12, protected by DIR/password
#   DIR/signer.pem, DIR/signer.key  the same as a PEM pair, the key
#                     encrypted with DIR/password (DIR/signer-plain.key: not)
#   DIR/password      a random password, one line
#   DIR/tsa.pem, DIR/tsa.key  a time-stamp authority's certificate and key
#                     (for `openssl ts -reply`)
# Nothing of it is worth anything outside one test run. The certificates name
# no CRL distribution point, so checking them fetches nothing.
#
#   bash tests/release/make-test-certificate.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
umask 077
openssl rand -hex 16 > password
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -sha256 \
  -subj "/CN=Landu test authority (throw-away)" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout plain.key -out signer.csr \
  -subj "/CN=Landu test signer (throw-away)/O=LOXA" 2>/dev/null
printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
  "extendedKeyUsage=codeSigning" > signer.ext
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -sha256 \
  -extfile signer.ext -out signer.pem 2>/dev/null
printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
  "extendedKeyUsage=critical,timeStamping" > tsa.ext
openssl req -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.csr \
  -subj "/CN=Landu test time-stamp authority (throw-away)" 2>/dev/null
openssl x509 -req -in tsa.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -sha256 \
  -extfile tsa.ext -out tsa.pem 2>/dev/null
openssl pkey -in plain.key -aes256 -passout file:password -out signer.key
cp plain.key signer-plain.key
openssl pkcs12 -export -inkey plain.key -in signer.pem -certfile ca.pem -passout file:password \
  -out signer.p12
rm -f plain.key ca.key signer.csr signer.ext tsa.csr tsa.ext ca.srl
