#!/usr/bin/env bash
# Installs what the build, the demo and the tests need on Debian 12 (run as root).
# Quick when everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ python3 git
  googletest libbenchmark-dev
  g++-mingw-w64-i686-posix mingw-w64-tools
  wine wine32:i386 wine64 fonts-wine
  xvfb xauth xdotool x11-apps x11-utils openbox imagemagick
  fonts-wqy-microhei locales
  iproute2 procps fping python3-pytest
  nsis osslsigncode openssl
  clang libclang-rt-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
fi

# MinGW: the posix thread model (std::thread, std::mutex).
for t in gcc g++; do
  if [ "$(readlink -f /usr/bin/i686-w64-mingw32-$t)" != "/usr/bin/i686-w64-mingw32-$t-posix" ]; then
    update-alternatives --set i686-w64-mingw32-$t /usr/bin/i686-w64-mingw32-$t-posix >/dev/null 2>&1 || true
  fi
done
