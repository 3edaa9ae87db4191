#!/usr/bin/env bash
# Runs every test: native core tests, the Windows build's tests under Wine,
# and the end-to-end runs of landu.exe under Wine + Xvfb. Everything that
# touches the network runs inside a namespace with only loopback.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
bash scripts/build.sh all || exit 1
# The installer, from its own Release tree; its Wine test runs with the e2e runs.
# Built from the tree as it is, committed or not (a release is built from a commit).
LANDU_ALLOW_MODIFIED=1 bash scripts/package.sh || exit 1

mkdir -p build/results
status=0

echo "== native tests"
ctest --test-dir build/native --output-on-failure -j2 --output-junit ../results/native.xml || status=1

echo "== fuzz targets: 30 s each, from the committed seeds (scripts/fuzz.sh)"
LANDU_FUZZ_BUILD=build/fuzz-ci LANDU_FUZZ_FRESH=1 LANDU_FUZZ_SEED=1 \
  LANDU_FUZZ_JUNIT=build/results/fuzz.xml bash scripts/fuzz.sh 60 || status=1

echo "== route set generator (the committed sets match the carrier lists)"
/usr/bin/python3 -m pytest -q tools/routes --junitxml=build/results/routes-generator.xml || status=1

echo "== core layers: no folder of core/ includes one above it"
/usr/bin/python3 tools/check_core_layers.py || status=1
/usr/bin/python3 -m pytest -q tools/test_check_core_layers.py --junitxml=build/results/core-layers.xml || status=1

echo "== installer: the profile checker and the client names it looks for"
/usr/bin/python3 -m pytest -q installer --junitxml=build/results/installer.xml || status=1

echo "== import audit: the Release landu.exe loads on the oldest supported Windows"
/usr/bin/python3 tests/compat/import_audit.py build/release/win32/landu.exe || status=1
/usr/bin/python3 -m pytest -q tests/compat --junitxml=build/results/compat.xml || status=1

echo "== release: a second build in another folder gives the same bytes; signing (throw-away certificate)"
/usr/bin/python3 -m pytest -q tests/release --junitxml=build/results/release.xml || status=1

echo "== Windows tests and end-to-end runs (Wine, loopback-only namespace)"
# The end-to-end runs start the Release landu.exe, signed as an operator signs it.
signed=$(bash tests/release/signed-copy.sh build/release/win32/landu.exe build/windows/signed/landu.exe) || exit 1
LANDU_EXE=$PWD/$signed unshare -n bash scripts/in-namespace.sh || status=1

/usr/bin/python3 scripts/summary.py build/results || status=1
exit $status
