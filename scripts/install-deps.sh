#!/usr/bin/env bash
# Installs the Debian 12 packages Kinfold needs to build, test and run.
# Idempotent: returns at once when everything is there.
#   scripts/install-deps.sh [screenshot]
# "screenshot" adds what scripts/screenshot needs besides: a window manager,
# so that the pictures show title bars and real placement.
set -euo pipefail

packages=(
  cmake g++ ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
  qt6-base-dev xvfb xauth
  # kinfold-cli print is tested by reading its PDF files back (pdftotext),
  # and docs/ pictures of printouts are rendered with pdftoppm.
  poppler-utils
  # The GEDCOM round trip test imports our export into Gramps' command line
  # (about 40 s to install, 10 s to run); without it that step is skipped.
  gramps
  # kinfold-cli is linked with lld where it is there: it lays out the code a
  # short command runs side by side (src/cli/hotcode.order).
  lld
)
screenshot_packages=(openbox)
if [ "${1:-}" = screenshot ]; then
  packages+=("${screenshot_packages[@]}")
fi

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
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
