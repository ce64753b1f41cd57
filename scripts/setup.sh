#!/usr/bin/env bash
# Installs the Debian packages Quirevale needs. Safe to run again: when
# everything is already there it only checks and returns.
#   setup.sh          everything: the build, the tests, the sanitizer and
#                     fuzzing builds, the benchmarks, the local demo sites
#   setup.sh reader   only what configuring and building the program and its
#                     plug-ins and running the local sites need, plus Xvfb for
#                     a machine without a display (scripts/run-demo.sh)
set -euo pipefail

READER_PACKAGES=(
  cmake g++ make pkg-config ninja-build
  qt6-base-dev libgl-dev
  libcurl4-openssl-dev libpcre2-dev libssl-dev openssl ca-certificates
  zlib1g-dev libpng-dev libjpeg62-turbo-dev
  libxcb1-dev libxcb-xfixes0-dev
  qt6-translations-l10n
  fonts-wqy-microhei
  python3
  xvfb xauth
)
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev
  clang libclang-rt-14-dev llvm
  x11-utils xcompmgr openbox imagemagick xdotool
  locales
  python3-pil
)

case "${1:-all}" in
  reader) PACKAGES=("${READER_PACKAGES[@]}") ;;
  all) PACKAGES=("${READER_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "usage: setup.sh [reader|all]" >&2; exit 2 ;;
esac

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
if [ "${1:-all}" = all ] && command -v locale >/dev/null && ! locale -a 2>/dev/null | grep -qi '^en_US.utf8$'; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO sed -i -e 's/^# *\(en_US.UTF-8 UTF-8\)/\1/' -e 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen || true
  $SUDO locale-gen >/dev/null || true
fi
echo "setup: all packages present"
