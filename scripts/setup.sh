#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, only when something is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libsodium-dev libssl-dev nlohmann-json3-dev zlib1g-dev libexpat1-dev libicu-dev uuid-dev
  libsqlite3-dev
  qt6-base-dev libqt6svg6 qt6-translations-l10n libsecret-1-dev libxcb1-dev libxcb-xtest0-dev
  gnome-keyring dbus dbus-daemon libglib2.0-bin python3-dbusmock python3-gi xvfb xauth
  clang-14 libclang-rt-14-dev clang-format-14
  poppler-utils fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-openpyxl python3-xlsxwriter
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The keyring and fingerprint tests run these on a private bus; without them they cannot run.
for tool in gnome-keyring-daemon dbus-run-session dbus-daemon gdbus; do
  command -v "$tool" > /dev/null || { echo "setup: $tool is missing after the installation" >&2; exit 1; }
done
/usr/bin/python3 -c "import dbusmock, gi" ||
  { echo "setup: python3-dbusmock or python3-gi is missing for /usr/bin/python3" >&2; exit 1; }
