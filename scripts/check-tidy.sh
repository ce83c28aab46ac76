#!/usr/bin/env bash
# Function size (80 lines) and cognitive complexity (25), as .clang-tidy sets them, over
# src/, camera/, driver/ and tools/ (not tests), in parallel over the compile database of a
# configured build.
#
#   scripts/check-tidy.sh [BUILD_DIR]    (default: build/dev)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/dev}"

git ls-files -z 'src/*.cpp' 'camera/*.cpp' 'driver/*.cpp' 'tools/*.cpp' |
    tr '\0' '\n' |
    grep -Fxf <(sed -n 's/^ *"file": "\(.*\)",\?$/\1/p' "$build/compile_commands.json" |
                    sed "s#^$PWD/##") |
    xargs -P "$(nproc)" -n 8 clang-tidy -p "$build" --quiet -extra-arg=-Wno-unknown-warning-option
