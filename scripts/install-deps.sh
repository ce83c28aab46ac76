#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and only those that are missing.
#
#   scripts/install-deps.sh [--missing]    (--missing: print them, one a line, and install none)
set -euo pipefail

packages=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libjpeg62-turbo-dev libcli11-dev clang valgrind
    nlohmann-json3-dev libyuv-dev clang-format clang-tidy help2man libcpp-httplib-dev chromium nodejs)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
# The browser tests' puppeteer-core comes through npm, which Debian packages apart from nodejs
# (other builds of nodejs bring their own).
command -v npm >/dev/null || missing+=(npm)
if [ "${1:-}" = --missing ]; then
    [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}"
    exit 0
fi
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then
        sudo="sudo"
    else
        echo "missing packages (install them as root): ${missing[*]}" >&2
        exit 1
    fi
fi
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
