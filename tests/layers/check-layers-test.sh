#!/usr/bin/env bash
# The layer check against a copy of src/ with one include added per case: the copy as it
# stands passes, and every include that crosses the table fails it.
#
#   check-layers-test.sh REPOSITORY_ROOT
set -euo pipefail

repository="$1"
check="$repository/scripts/check-layers.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# folder/file of the added source, the line it holds, and whether the check must pass.
cases=(
    "features/Crossing.cpp|#include \"files/HostFileInfo.h\"|fail"
    "files/Crossing.cpp|#include \"system/Nothing.h\"|fail"
    "system/Crossing.cpp|#include \"features/QueryRecords.h\"|fail"
    "files/Crossing.cpp|#include \"transport/UsbTransport.h\"|fail"
    "records/Crossing.cpp|#include \"control/TesseloCtrl.h\"|fail"
    "protocol/Crossing.h|#include \"records/FileNames.h\"|fail"
    "features/Crossing.cpp|#include <windows.h>|fail"
    "features/Crossing.cpp|#include \"Local.h\"|fail"
    "features/Crossing.cpp|#include \"records/FileNames.h\"|pass"
    "control/Crossing.cpp|#include \"transport/UsbTransport.h\"|pass"
    "platform/posix/Crossing.cpp|#include <unistd.h>|pass"
)

cp -r "$repository/src" "$scratch/src"
failures=0
for entry in "${cases[@]}"; do
    IFS='|' read -r path include expected <<< "$entry"
    printf '%s\n' "$include" > "$scratch/src/$path"
    if "$check" "$scratch/src" 2>/dev/null; then outcome=pass; else outcome=fail; fi
    rm "$scratch/src/$path"
    if [ "$outcome" != "$expected" ]; then
        echo "FAILED: $path with '$include': check gave $outcome, expected $expected" >&2
        failures=$((failures + 1))
    fi
done
if ! "$check" "$scratch/src"; then
    echo "FAILED: the sources as they stand cross the table" >&2
    failures=$((failures + 1))
fi
exit "$failures"
