#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking Kvarnel needs
# (clang and its runtime for the fuzz harnesses and their sanitizers; the icon renderer and
# the Debian tools that `make package` and its test use; the debugger that stops the
# collector at a chosen step of its write for a test).
# Does nothing when all of them are present already.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev libgl-dev libqt6sql6-sqlite qt6-qpa-plugins qt6-translations-l10n
    libsqlite3-dev sqlite3 libsimdjson-dev libxlsxwriter-dev zlib1g-dev libcpp-httplib-dev
    libssl-dev libbrotli-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    fonts-dejavu-core iproute2 python3 python3-openpyxl poppler-utils fp-utils-3.2.2
    clang libclang-rt-14-dev
    librsvg2-bin dpkg-dev file desktop-file-utils gdb
    postgresql libqt6sql6-psql libpq-dev
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    if [ "$status" != "install ok installed" ]; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
