#!/usr/bin/env bash
# Installs the Debian packages this project builds and tests with.
# Quiet when everything is already there; apt-get as root, sudo otherwise.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcli11-dev
  qt6-base-dev qt6-multimedia-dev
  qt6-qpa-plugins fonts-dejavu-core
  srecord
  x11-utils wayland-utils qt6-wayland socat
  python3-pytest python3-jsonschema help2man man-db groff-base
  clang libclang-rt-dev clang-format
  tshark
  ser2net
  pcscd libpcsclite-dev pcsc-tools python3-pyscard opensc
  file jq
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep 'install ok installed' >/dev/null || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
# tshark's package asks whether ordinary users may capture; the answer is
# given beforehand (no: the tests only read captures) so the install never asks.
if [[ " ${missing[*]} " == *" tshark "* ]]; then
  echo 'wireshark-common wireshark-common/install-setuid boolean false' | "${sudo[@]}" debconf-set-selections
fi
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
