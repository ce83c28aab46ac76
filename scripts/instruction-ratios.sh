#!/usr/bin/env bash
# Counts instructions with callgrind and prints each ratio the performance goals name: what a
# download and an upload cost a byte, component and platform layer together, against memcpy
# of the same bytes, and what the thumbnail's conversion costs against libyuv's SIMD path.
# Counts only; it asserts nothing (README.md, "Performance").
#
#   scripts/instruction-ratios.sh [--quick] [BUILD_DIR]   (BUILD_DIR: build/release)
#
# --quick measures small sizes, as CI's smoke does. The host is tests/bench/InstructionHost.cpp.
set -euo pipefail
cd "$(dirname "$0")/.."

bytes=1048576
thumbnails=10
if [ "${1:-}" = "--quick" ]; then
    bytes=65536
    thumbnails=1
    shift
fi
build=${1:-build/release}
host="$build/tests/bench/tesselo_instruction_host"
if [ ! -x "$host" ]; then
    echo "no $host: configure with -DTESSELO_BUILD_TESTS=ON and build it" >&2
    exit 1
fi
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Instructions executed inside the measured function of one run of the host.
count() {
    local function=$1
    shift
    valgrind --tool=callgrind --toggle-collect="*${function}*" \
        --callgrind-out-file="$scratch/out" "$host" "$@" >/dev/null 2>"$scratch/log" ||
        { cat "$scratch/log" >&2; exit 1; }
    awk '/^(summary|totals):/ { print $2; exit }' "$scratch/out"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

download=$(count MeasuredDownload download "$bytes")
upload=$(count MeasuredUpload upload "$bytes")
copy=$(count MeasuredCopy memcpy "$bytes" "$bytes")
copyPieces=$(count MeasuredCopy memcpy "$bytes" 4096)
rows=$(count MeasuredRows rows "$thumbnails")
bitmap=$(count MeasuredThumbnail thumbnail "$thumbnails")
libyuv=$(count MeasuredLibyuv libyuv "$thumbnails")
pixels=$((80 * 60 * thumbnails))

echo "memcpy of $bytes bytes: $(ratio "$copy" "$bytes") instructions a byte in one call," \
    "$(ratio "$copyPieces" "$bytes") in calls of 4096 bytes"
echo "download of $bytes bytes in pieces of 4096: $(ratio "$download" "$bytes") instructions" \
    "a byte, $(ratio "$download" "$copy")x memcpy in one call," \
    "$(ratio "$download" "$copyPieces")x memcpy in calls of 4096 bytes"
echo "upload of $bytes bytes in pieces of 17920: $(ratio "$upload" "$bytes") instructions" \
    "a byte, $(ratio "$upload" "$copy")x memcpy in one call"
echo "thumbnail 80 x 60, pixel rows: $(ratio "$rows" "$pixels") instructions a pixel," \
    "$(ratio "$rows" "$libyuv")x libyuv UYVYToI422 + I422ToRGB24Matrix" \
    "($(ratio "$libyuv" "$pixels") a pixel)"
echo "thumbnail 80 x 60, whole bitmap with its zero-filled block: $(ratio "$bitmap" "$pixels")" \
    "instructions a pixel, $(ratio "$bitmap" "$libyuv")x libyuv"
