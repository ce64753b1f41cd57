#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the
# local demo sites need. Safe to run again: when everything is already there
# it only checks and returns.
set -euo pipefail

PACKAGES=(
  cmake g++ make pkg-config ninja-build
  qt6-base-dev libgl-dev
  libcurl4-openssl-dev libpcre2-dev libssl-dev openssl ca-certificates
  zlib1g-dev libpng-dev libjpeg62-turbo-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev
  clang libclang-rt-14-dev llvm
  fonts-wqy-microhei
  xvfb xauth x11-utils xcompmgr openbox imagemagick
  libxcb1-dev libxcb-xfixes0-dev
  qt6-translations-l10n
  python3 locales
  python3-pil
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# A 12-hour and a 24-hour locale for the date-time tests.
if command -v locale >/dev/null && ! locale -a 2>/dev/null | grep -qi '^en_US.utf8$'; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO sed -i -e 's/^# *\(en_US.UTF-8 UTF-8\)/\1/' -e 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen || true
  $SUDO locale-gen >/dev/null || true
fi
echo "setup: all packages present"
