#!/usr/bin/env bash
# Checks every #include of the component (src/) against the folders each folder may depend on.
# The members of CTesseloCtrl are spread over features/, files/ and system/, so those folders
# cannot be libraries of their own; this table is what keeps their dependencies one way.
#
#   scripts/check-layers.sh [SOURCE_ROOT]    (default: the repository's src/)
#
# Exit status 1, with one line per offending include, when an include crosses the table.
set -euo pipefail

root="${1:-$(dirname "$0")/../src}"

# folder: the folders its files may include from (its own is always allowed). Only control/
# reaches the transport; features/, files/ and system/ never include one another.
declare -A allowed=(
    [platform]=""
    [protocol]="platform"
    [transport]="platform protocol"
    [records]="platform protocol"
    [progress]="platform"
    [resources]="platform"
    [control]="platform protocol transport records progress resources"
    [features]="platform protocol records control progress"
    [files]="platform protocol records control progress"
    [system]="platform protocol records control progress"
    [module]="platform protocol records control progress resources"
)

failures=0
while IFS= read -r -d '' file; do
    relative="${file#"$root"/}"
    folder="${relative%%/*}"
    if [ -z "${allowed[$folder]+set}" ]; then
        echo "$relative: folder '$folder' is not in the layer table" >&2
        failures=$((failures + 1))
        continue
    fi
    line=0
    while IFS= read -r text; do
        line=$((line + 1))
        if [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
            target="${BASH_REMATCH[1]}"
            if [[ "$target" != */* ]]; then
                echo "$relative:$line: include \"$target\" names no folder" >&2
                failures=$((failures + 1))
                continue
            fi
            to="${target%%/*}"
            if [ "$to" != "$folder" ] && [[ " ${allowed[$folder]} " != *" $to "* ]]; then
                echo "$relative:$line: $folder/ may not include $target" >&2
                failures=$((failures + 1))
            fi
        elif [ "$folder" != platform ] &&
            [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+\.h)\> ]] &&
            [[ "${BASH_REMATCH[1]}" != *mmintrin.h ]]; then
            # Above the platform only the C++ standard library: no OS or C header. The
            # compiler's own vector intrinsics (<emmintrin.h>, ...) are part of the language
            # implementation on every OS, not a platform header.
            echo "$relative:$line: $folder/ may not include <${BASH_REMATCH[1]}>" >&2
            failures=$((failures + 1))
        fi
    done < "$file"
done < <(find "$root" -type f \( -name '*.cpp' -o -name '*.h' \) -print0)

if [ "$failures" -ne 0 ]; then
    echo "check-layers: $failures include(s) cross the layer table" >&2
    exit 1
fi
