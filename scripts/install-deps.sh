#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Orvanta needs.
# Does nothing when all of them are present; works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev libgl-dev libxcb1-dev
  libgdal-dev gdal-bin python3-gdal python3-numpy python3-scipy python3-ezdxf
  libproj-dev proj-bin proj-data sqlite3 libsqlite3-dev libxml2-utils
  liblcms2-dev liblcms2-utils libgs-common icc-profiles-free libvips-tools libvips-dev
  libeigen3-dev
  libgeos-dev libpolyclipping-dev shapelib libshp-dev libspatialindex-dev
  libfftw3-dev
  libgtest-dev libgmock-dev libbenchmark-dev libpixman-1-dev libcairo2-dev python3-shapely fonts-dejavu-core
  clang libclang-rt-14-dev lld
  xvfb xauth x11-utils xclip imagemagick libmagick++-6.q16-dev poppler-utils xdotool
  libsane-dev sane-utils
  fonts-liberation2 python3-fonttools
  locales-all binutils dwarves zzuf strace valgrind xxd inotify-tools
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
